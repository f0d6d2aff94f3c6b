// The update dialog with an https download host, on a real display against nginx with TLS on
// loopback: the server's certificate is verified as for any https URL (the test CA is trusted),
// the progress text shows the URL as configured, and a signed installer's signature comes over
// the same https host.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "forms/display.h"
#include "inet/trust.h"
#include "minisign_tool.h"
#include "testsupport/certificates.h"
#include "testsupport/nginx_server.h"
#include "update/iupdate.h"
#include "update_test_support.h"
#include "vcl/component.h"

namespace updatetest {
namespace {

using update::TfOnlineDownload;

class HttpsDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    forms::InitializeDisplay();
    ASSERT_TRUE(
        inet::AddTrustedCertificateAuthorities(testsupport::TestCertificates::Shared().ca_file()));
  }
  void TearDown() override { inet::ClearTrustedCertificateAuthorities(); }

  testsupport::TempDir dir_{"ou-update-https"};
  update::testing::ScopedProgramFile program_file_{dir_.File("online_update")};
};

TEST_F(HttpsDownloadTest, CertificateIsVerifiedAndTheUrlShownAsConfigured) {
  const testsupport::TestCertificates& certificates = testsupport::TestCertificates::Shared();
  const MinisignKeys keys;
  const std::string installer = testsupport::PatternBytes(0, 40000);
  struct Case {
    const char* what;
    testsupport::CertificateFiles certificate;
    bool signed_installer;  // the dialog has a key and the server the signature
    std::vector<std::string> boxes;
  };
  const std::string question = "Confirm|OPEN File " + dir_.File(update::kPayInstallerFile) + " ?";
  const Case cases[] = {
      {"trusted certificate", certificates.valid(), false, {question}},
      {"trusted certificate, signed installer", certificates.valid(), true, {question}},
      {"certificate of an unknown issuer",
       certificates.self_signed(),
       false,
       {"Error|ERROR Download !"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::NginxOptions options;
    options.tls = c.certificate;
    testsupport::NginxServer server(options);
    server.WriteFile("downloads/vpaywin7.exe", installer);
    server.WriteFile("downloads/vpaywin7.exe.minisig", keys.Sign(installer));
    const std::string host = "https://127.0.0.1:" + std::to_string(server.port());
    const std::string url = host + update::kPayInstallerPath;
    auto dialog = vcl::MakeComponent<TfOnlineDownload>();
    dialog->EnableButtons(true);
    dialog->DownloadHost = host;
    if (c.signed_installer) dialog->UpdatePublicKey = keys.public_key();
    MessageBoxes boxes;
    ShellRecorder shell;
    ExitRecorder exits;
    dialog->DownloadfromTavelosite1->Click();
    EXPECT_EQ(dialog->WinHTTP1->URL, url);
    ASSERT_TRUE(PumpUntil([&] { return !boxes.boxes.empty(); }));
    EXPECT_EQ(boxes.Shown(), c.boxes);
    if (c.boxes.front() == question) {
      EXPECT_EQ(exits.codes, std::vector<int>{1});
      EXPECT_EQ(FileContent(dir_.File(update::kPayInstallerFile)), installer);
      const std::string shown = c.signed_installer ? url + ".minisig" : url;
      EXPECT_EQ(dialog->InfoLabel->Caption().rfind("Downloading " + shown + "\r\n", 0), 0u)
          << dialog->InfoLabel->Caption();
    } else {
      EXPECT_TRUE(exits.codes.empty());
      EXPECT_FALSE(FileExists(dir_.File(update::kPayInstallerFile)));
      EXPECT_EQ(State(*dialog), "idle");
    }
  }
}

}  // namespace
}  // namespace updatetest
