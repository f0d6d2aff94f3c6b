// TfOnlineDownload with a public key: the installer is held in memory until its detached
// signature, fetched by WinHTTP1 from the done event, shows it is the maker's.
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>

#include "forms/dialogs.h"
#include "update/iupdate.h"
#include "update/minisign.h"

namespace update {
namespace {

// The whole signature file the stream holds; nothing when there is none or it is too large to be
// one.
std::optional<std::string> SignatureFile(vcl::TStream* stream) {
  if (stream == nullptr) return std::nullopt;
  const std::int64_t size = stream->Size();
  if (size > static_cast<std::int64_t>(minisign::kMaxSignatureFileSize)) return std::nullopt;
  std::string file(static_cast<std::size_t>(size), '\0');
  stream->SetPosition(0);
  if (stream->Read(file.data(), size) != size) return std::nullopt;
  return file;
}

}  // namespace

void TfOnlineDownload::FetchSignature(vcl::TStream* installer) {
  installer_url_ = WinHTTP1->URL;
  // Stopped just before the installer was complete: nothing unchecked is kept, nothing more is
  // fetched; the dialog returns to idle as after any stop.
  if (stopped_) {
    EnableButtons(true);
    return;
  }
  if (installer == nullptr) {  // not with the dialog's settings: nothing arrived to be checked
    RefuseInstaller();
    return;
  }
  try {
    installer_.LoadFromStream(*installer);
  } catch (const std::exception&) {  // no memory to hold it: it cannot be checked
    installer_.Clear();
    stopped_ = true;
    EnableButtons(true);
    forms::MessageDlg("ERROR Download !", forms::TMsgDlgType::mtError, forms::mbOKOnly);
    return;
  }
  checking_signature_ = true;
  signature_too_large_ = false;
  WinHTTP1->URL = installer_url_ + kSignatureSuffix;
  // The done event has released the installer's transfer: the component takes the next Read here.
  if (!WinHTTP1->Read(false)) RefuseInstaller();
}

void TfOnlineDownload::CheckSignature(vcl::TStream* signature) {
  const std::optional<std::string> file =
      signature_too_large_ ? std::nullopt : SignatureFile(signature);
  const std::span<const std::uint8_t> installer(installer_.Memory(),
                                                static_cast<std::size_t>(installer_.Size()));
  if (!file ||
      minisign::VerifyFile(UpdatePublicKey, *file, installer) != minisign::Verdict::kValid) {
    RefuseInstaller();
    return;
  }
  checking_signature_ = false;
  SaveAndRun(&installer_);
  installer_.Clear();
}

void TfOnlineDownload::LimitSignature(std::uint32_t bytes_read) {
  if (bytes_read <= minisign::kMaxSignatureFileSize || signature_too_large_ || stopped_) return;
  signature_too_large_ = true;
  WinHTTP1->Abort(/*delete_output_file=*/false, /*at_once=*/false);
}

bool TfOnlineDownload::EndSignatureCheck() {
  const bool was_checking = checking_signature_;
  checking_signature_ = false;
  signature_too_large_ = false;
  installer_.Clear();
  return was_checking;
}

void TfOnlineDownload::RefuseInstaller() {
  EndSignatureCheck();
  stopped_ = true;
  EnableButtons(true);
  forms::MessageDlg("ERROR Signature !\r\n" + installer_url_, forms::TMsgDlgType::mtError,
                    forms::mbOKOnly);
}

}  // namespace update
