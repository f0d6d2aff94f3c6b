// The update dialog with a public key, on a real display against real servers on loopback: the
// installer is saved and run only after its minisign signature (made by the real minisign tool)
// has been fetched through the same component and found to hold. Without a key the dialog makes
// one request and runs the installer unchecked, as before. Message boxes are answered through
// the forms layer's seams; the shell and the process end are recorded instead of run.

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "forms/display.h"
#include "minisign_tool.h"
#include "testsupport/nginx_server.h"
#include "testsupport/scripted_server.h"
#include "update/iupdate.h"
#include "update/minisign.h"
#include "update_test_support.h"
#include "vcl/component.h"

namespace updatetest {
namespace {

using update::TfOnlineDownload;

// The paths of the GET requests nginx has logged, in order.
std::vector<std::string> Requested(const testsupport::NginxServer& server) {
  std::vector<std::string> paths;
  const std::string log = server.AccessLog();
  // Each access-log entry holds its request line in quotes, so every quote followed by "GET "
  // starts one; the search resumes one character past it.
  for (std::size_t at = log.find("\"GET "); at != std::string::npos;
       at = log.find("\"GET ", at + 1)) {
    // Skipping five characters (the quote, "GET" and its space) leaves the path, which runs to the
    // next space: a logged "GET /downloads/vpaywin7.exe HTTP/1.1" yields
    // "/downloads/vpaywin7.exe".
    const std::size_t start = at + 5;
    paths.push_back(log.substr(start, log.find(' ', start) - start));
  }
  return paths;
}

// The maker's key (the one trusted) and a stranger's come from WithSuiteKeys.
class SignedInstallerTest : public WithSuiteKeys {
 protected:
  void SetUp() override {
    forms::InitializeDisplay();
    // The display is initialised before the dialog is made, and each test gets its own dialog from
    // its own fixture.
    dialog_ = vcl::MakeComponent<TfOnlineDownload>();
    dialog_->EnableButtons(true);
    // Trusting the maker's key means only signatures made with maker_ hold; the stranger's key
    // serves the refusal cases.
    dialog_->UpdatePublicKey = maker_->public_key();
    // Runs the dialog's own handler, then records the moment: the progress text, the bytes, and
    // whether anything had been saved yet.
    const winhttp::TWinHTTPProgressEvent original = dialog_->WinHTTP1->OnProgress;
    // The original handler runs first, so the caption read afterwards is the one it has just set
    // for this event.
    dialog_->WinHTTP1->OnProgress = winhttp::TWinHTTPProgressEvent(
        [this, original](vcl::TObject* sender, const std::string& type, std::int32_t size,
                         std::int32_t read, std::int32_t elapsed, std::int32_t left,
                         std::uint8_t percent, float rate, vcl::TStream* stream) {
          original(sender, type, size, read, elapsed, left, percent, rate, stream);
          progress_texts_.push_back(dialog_->InfoLabel->Caption());
          // Only events while the component's URL ends with the signature suffix count, so
          // most_signature_bytes_ tracks the largest read reported for the signature alone, never
          // the installer.
          if (dialog_->WinHTTP1->URL.ends_with(update::kSignatureSuffix)) {
            most_signature_bytes_ =
                std::max(most_signature_bytes_, static_cast<std::uint32_t>(read));
          }
          // OR-ing keeps the flag set once any progress event saw a file in the folder; the tests
          // reset it before each download.
          saved_during_transfer_ |= !FolderNames(dir_.path()).empty();
        });
  }

  std::string Target() const { return dir_.File(update::kPayInstallerFile); }
  std::string InstallerUrl(const std::string& host) const {
    return host + update::kPayInstallerPath;
  }
  // The progress text of `url` after `bytes`.
  std::string ProgressText(const std::string& url, std::size_t bytes) const {
    // Whole kilobytes, rounded down: the 300000-byte installer shows as 292 KB and the 200000-byte
    // one as 195 KB.
    return "Downloading " + url + "\r\n" + std::to_string(bytes / 1024) + " KB\r\nTo " + Target();
  }
  // Nothing saved, nothing run, the dialog idle and Stopped, "ERROR Signature !" shown for `url`.
  void ExpectRefused(const std::string& url, const MessageBoxes& boxes, const ShellRecorder& shell,
                     const ExitRecorder& exits) {
    // Exactly one box is expected, the error naming the installer's URL on its second line, with
    // no confirmation after it.
    EXPECT_EQ(boxes.Shown(), std::vector<std::string>{"Error|ERROR Signature !\r\n" + url});
    EXPECT_EQ(FolderNames(dir_.path()), std::vector<std::string>{}) << "nothing is saved";
    EXPECT_FALSE(saved_during_transfer_);
    EXPECT_TRUE(shell.calls.empty());
    EXPECT_TRUE(exits.codes.empty());
    EXPECT_EQ(State(*dialog_), "idle");
    EXPECT_TRUE(dialog_->Stopped());
  }

  testsupport::TempDir dir_{"ou-update-signed"};
  // This is declared after dir_, so dir_ already exists when this member is initialised from one
  // of its paths; members are built in declaration order and destroyed in reverse.
  update::testing::ScopedProgramFile program_file_{dir_.File("online_update")};
  vcl::ComponentPtr<TfOnlineDownload> dialog_;
  std::vector<std::string> progress_texts_;
  std::uint32_t most_signature_bytes_ = 0;  // the most a signature's progress reported
  bool saved_during_transfer_ = false;
};

TEST_F(SignedInstallerTest, SignedInstallerIsCheckedThenSavedAskedAndRunAsBefore) {
  testsupport::NginxServer server;
  const std::string installer = testsupport::PatternBytes(0, 300000);
  struct Case {
    const char* what;
    std::string signature;
    forms::TModalResult answer;
  };
  // The two cases cover both signature forms the minisign tool makes (prehashed by default, legacy
  // with -l) and both answers to the confirmation: Yes leads to the shell, No does not, and the
  // program exits with 1 either way.
  const Case cases[] = {
      {"signed by the maker's script (prehashed)", maker_->Sign(installer), forms::mrYes},
      {"legacy signature of the file itself", maker_->SignWith(installer, {"-l"}), forms::mrNo},
  };
  // The installer is written once and only its signature changes between cases, so the nginx log
  // keeps growing and requests_before marks where each case begins.
  server.WriteFile("downloads/vpaywin7.exe", installer);
  dialog_->DownloadHost = Host(server);
  const std::string url = InstallerUrl(Host(server));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server.WriteFile("downloads/vpaywin7.exe.minisig", c.signature);
    const std::size_t requests_before = Requested(server).size();
    progress_texts_.clear();
    saved_during_transfer_ = false;
    MessageBoxes boxes;
    boxes.Queue(c.answer);
    ShellRecorder shell;
    ExitRecorder exits;
    dialog_->DownloadfromTavelosite1->Click();
    // The recorded program end is the last step, so pumping until an exit code appears covers the
    // save, the question and the shell.
    ASSERT_TRUE(PumpUntil([&] { return !exits.codes.empty(); }));

    EXPECT_EQ(exits.codes, std::vector<int>{1});
    EXPECT_EQ(boxes.Shown(), std::vector<std::string>{"Confirm|OPEN File " + Target() + " ?"});
    EXPECT_EQ(FileContent(Target()), installer);
    struct stat info {};
    ASSERT_EQ(::stat(Target().c_str(), &info), 0);
    EXPECT_NE(info.st_mode & S_IXUSR, 0u) << "the installer is saved as a program";
    EXPECT_FALSE(saved_during_transfer_) << "nothing is saved before the signature is checked";
    if (c.answer == forms::mrYes) {
      // The shell is called with no operation (the default verb), the saved path, empty rather
      // than null parameters and directory, and show 0.
      EXPECT_EQ(shell.calls, (std::vector<ShellRecorder::Call>{{true, Target(), "", "", 0}}));
    } else {
      EXPECT_TRUE(shell.calls.empty());
    }
    // The installer, then its signature, each shown in the progress text as it came.
    ASSERT_FALSE(progress_texts_.empty());
    EXPECT_NE(std::find(progress_texts_.begin(), progress_texts_.end(),
                        ProgressText(url, installer.size())),
              progress_texts_.end());
    // The signature's progress events come after the installer's, so the caption left on the
    // dialog names the .minisig URL and its size.
    EXPECT_EQ(progress_texts_.back(), ProgressText(url + ".minisig", c.signature.size()));
    EXPECT_EQ(dialog_->InfoLabel->Caption(), progress_texts_.back());
    // The result of this wait is not asserted; the comparison below checks that exactly these two
    // paths were requested, in this order.
    PumpUntil([&] { return Requested(server).size() >= requests_before + 2; }, 3s);
    const std::vector<std::string> requested = Requested(server);
    EXPECT_EQ(
        std::vector<std::string>(requested.begin() + requests_before, requested.end()),
        (std::vector<std::string>{"/downloads/vpaywin7.exe", "/downloads/vpaywin7.exe.minisig"}));
    // Removing the saved installer lets the next case check a fresh save.
    std::filesystem::remove(Target());
  }
}

TEST_F(SignedInstallerTest, InstallerNotShownToBeTheMakersIsRefusedAndNothingIsSavedOrRun) {
  testsupport::NginxServer server;
  const std::string installer = testsupport::PatternBytes(0, 200000);
  std::string changed = installer;
  // Toggling bit 0x20 of one byte well inside the 200000 bytes changes the content while keeping
  // its length.
  changed[123456] ^= 0x20;
  const std::string signature = maker_->Sign(installer);
  struct Case {
    const char* what;
    std::string served;     // the installer as the server hands it out
    std::string signature;  // its signature file; "<none>": none there (404)
  };
  const Case cases[] = {
      {"one changed byte", changed, signature},
      {"missing signature (404)", installer, "<none>"},
      {"signature of another file", installer, maker_->Sign(installer + "\n")},
      {"signature by another key", installer, stranger_->Sign(installer)},
      {"truncated signature file", installer, signature.substr(0, signature.size() / 2)},
      {"empty signature file", installer, ""},
  };
  dialog_->DownloadHost = Host(server);
  const std::string url = InstallerUrl(Host(server));
  // This path is used to delete the signature for the 404 case; the later cases write it again.
  const std::string signature_file = server.docroot() + "/downloads/vpaywin7.exe.minisig";
  // One dialog for every case: after each refusal it is idle and takes the next download.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server.WriteFile("downloads/vpaywin7.exe", c.served);
    if (c.signature == "<none>") {
      std::filesystem::remove(signature_file);
    } else {
      server.WriteFile("downloads/vpaywin7.exe.minisig", c.signature);
    }
    // An old installer sits at the target before each click, yet ExpectRefused requires the folder
    // to be empty and never to have held a file during any progress event.
    dir_.Write(update::kPayInstallerFile, "old installer");
    const std::size_t requests_before = Requested(server).size();
    saved_during_transfer_ = false;
    MessageBoxes boxes;
    ShellRecorder shell;
    ExitRecorder exits;
    dialog_->DownloadfromTavelosite1->Click();
    // The refusal ends in the error box, so the test waits for any box and then checks that it is
    // that one.
    ASSERT_TRUE(PumpUntil([&] { return !boxes.boxes.empty(); }));
    ExpectRefused(url, boxes, shell, exits);
    // Waiting until the component is no longer busy lets the next case start on an idle dialog.
    ASSERT_TRUE(PumpUntil([&] { return !dialog_->WinHTTP1->Busy(); }));
    PumpUntil([&] { return Requested(server).size() >= requests_before + 2; }, 3s);
    // Every refusal case fetches both files, including the changed installer, whose fault shows
    // only at the check, and the signature that answers 404.
    EXPECT_EQ(Requested(server).size(), requests_before + 2) << "the installer and its signature";
  }
}

TEST_F(SignedInstallerTest, SignatureThatWouldNotEndIsStoppedAndRefused) {
  const std::string installer = testsupport::PatternBytes(0, 50000);
  const std::string block(4096, 'A');
  // The chunk size is hexadecimal: 1000 is 4096, the block's length, so each repetition is one
  // well-formed chunk, and the closing zero-size chunk never comes.
  const std::string chunk = "1000\r\n" + block + "\r\n";
  struct Case {
    const char* what;
    std::vector<testsupport::Step> steps;
  };
  // 262144 blocks of 4096 bytes make exactly the announced 1073741824 bytes (1 GiB), far more than
  // a signature file may hold.
  const Case cases[] = {
      {"announced as 1 GiB",
       {testsupport::Send("HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\n"),
        testsupport::Repeat(block, 262144)}},
      {"chunks without end",
       {testsupport::Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"),
        testsupport::Repeat(chunk, 262144)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a new scripted server: the installer is answered normally and the signature
    // with the case's endless steps.
    testsupport::ScriptedServer server(
        {{.path = update::kPayInstallerPath, .steps = {testsupport::Respond(200, {}, installer)}},
         {.path = std::string(update::kPayInstallerPath) + ".minisig", .steps = c.steps}});
    most_signature_bytes_ = 0;
    MessageBoxes boxes;
    ShellRecorder shell;
    ExitRecorder exits;
    dialog_->DownloadHost = Host(server);
    dialog_->DownloadfromTavelosite1->Click();
    ASSERT_TRUE(PumpUntil([&] { return !boxes.boxes.empty(); }));
    ExpectRefused(InstallerUrl(Host(server)), boxes, shell, exits);
    // Held no more than the limit and the blocks already on their way when the stop came.
    EXPECT_GT(most_signature_bytes_, update::minisign::kMaxSignatureFileSize);
    EXPECT_LE(most_signature_bytes_, update::minisign::kMaxSignatureFileSize + 16 * 1024);
    ASSERT_TRUE(PumpUntil([&] { return !dialog_->WinHTTP1->Busy(); }));
  }
}

TEST_F(SignedInstallerTest, StopWhileTheSignatureIsFetchedSavesNothingAndSaysNothing) {
  const std::string installer = testsupport::PatternBytes(0, 50000);
  testsupport::ScriptedServer server(
      {{.path = update::kPayInstallerPath, .steps = {testsupport::Respond(200, {}, installer)}},
       {.path = std::string(update::kPayInstallerPath) + ".minisig",
        .steps = {testsupport::Send("HTTP/1.1 200 OK\r\nContent-Length: 300\r\n\r\n"),
                  testsupport::Sleep(std::chrono::seconds(30))}}});
  dialog_->DownloadHost = Host(server);
  MessageBoxes boxes;
  ShellRecorder shell;
  ExitRecorder exits;
  dialog_->DownloadfromTavelosite1->Click();
  // A second request means the installer is done and the signature is being fetched.
  ASSERT_TRUE(PumpUntil([&] { return server.Requests().size() >= 2; }));
  EXPECT_EQ(State(*dialog_), "transferring") << "the signature's transfer can be stopped";
  dialog_->bStop->Click();
  ASSERT_TRUE(PumpUntil([&] { return State(*dialog_) == "idle"; }));
  EXPECT_TRUE(dialog_->Stopped());
  // A stop is not a refusal: unlike the signature failures above, it shows no error box.
  EXPECT_TRUE(boxes.Shown().empty());
  EXPECT_EQ(FolderNames(dir_.path()), std::vector<std::string>{});
  EXPECT_TRUE(shell.calls.empty());
  EXPECT_TRUE(exits.codes.empty());
}

TEST_F(SignedInstallerTest, WithoutAKeyOneRequestIsMadeAndTheInstallerRunsUnchecked) {
  // This is a new component, not the fixture's dialog, whose key SetUp has replaced.
  EXPECT_EQ(vcl::MakeComponent<TfOnlineDownload>()->UpdatePublicKey, update::kUpdatePublicKey)
      << "the dialog takes the build's key";
  const std::string installer = testsupport::PatternBytes(0, 50000);
  // A signature that would refuse the installer, were it fetched.
  testsupport::ScriptedServer server(
      {{.path = update::kPayInstallerPath, .steps = {testsupport::Respond(200, {}, installer)}},
       {.path = std::string(update::kPayInstallerPath) + ".minisig",
        .steps = {testsupport::Respond(200, {}, stranger_->Sign(installer))}}});
  // An empty key turns the signature check off.
  dialog_->UpdatePublicKey = "";
  dialog_->DownloadHost = Host(server);
  MessageBoxes boxes;
  ShellRecorder shell;
  ExitRecorder exits;
  dialog_->DownloadfromTavelosite1->Click();
  ASSERT_TRUE(PumpUntil([&] { return !exits.codes.empty(); }));
  EXPECT_EQ(exits.codes, std::vector<int>{1});
  EXPECT_EQ(boxes.Shown(), std::vector<std::string>{"Confirm|OPEN File " + Target() + " ?"});
  EXPECT_EQ(FileContent(Target()), installer);
  // No second request arrives within half a second, so the signature path is never asked for.
  EXPECT_FALSE(server.WaitForRequests(2, std::chrono::milliseconds(500)));
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].target, update::kPayInstallerPath);
}

}  // namespace
}  // namespace updatetest
