// libFuzzer target: a form file read into a fresh form, as the dialog reads its form resource.
// The root stands in for the dialog class: same class name and handlers, but no controls, so no
// display is needed; TWinHTTP is registered, so `object WinHTTP1: TWinHTTP` creates a real
// transfer component and every one of its settings and events can be set.
//
// ReadForm either succeeds, or throws EReadError whose message names the line ("Form line N")
// and leaves the form as it was. A form that was read must write a text that reads back into a
// fresh form and writes the same text again. Only the exceptions the form functions document
// are caught (EReadError from reading, EWriteError from writing credentials too long for their
// record); anything else escapes and aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "testsupport/fuzz_require.h"
#include "vcl/exceptions.h"
#include "vcl/form_file.h"
#include "vcl/properties.h"
#include "winhttp/win_http.h"

namespace {

using namespace winhttp;

class TfOnlineDownload : public vcl::TComponent {
 public:
  VCL_CLASS(TfOnlineDownload)
  explicit TfOnlineDownload(vcl::TComponent* owner) : vcl::TComponent(owner) {}

  // The dialog's handlers.
  void bOkClick(vcl::TObject*) {}
  void WinHTTP1Progress(vcl::TObject*, const std::string&, std::int32_t, std::int32_t, std::int32_t,
                        std::int32_t, std::uint8_t, float, vcl::TStream*) {}
  void WinHTTP1Done(vcl::TObject*, const std::string&, std::int32_t, vcl::TStream*) {}
  void WinHTTP1Aborted(vcl::TObject*) {}
  void WinHTTP1AnyError(vcl::TObject*) {}
  // One of every other event type of the transfer component.
  void WinHTTP1BeforeSendRequest(vcl::TObject*, void*) {}
  void WinHTTP1HeaderInfo(vcl::TObject*, std::int32_t, const std::string&, const std::string&,
                          const std::string&, const std::string&, std::int32_t, const std::string&,
                          TDateTime, TDateTime, TDateTime, const std::string&, bool&) {}
  void WinHTTP1Redirected(vcl::TObject*, const std::string&) {}
  void WinHTTP1UploadProgress(vcl::TObject*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                              std::uint8_t, float) {}
  void WinHTTP1UploadFieldRequest(vcl::TObject*, std::uint16_t, vcl::TMemoryStream*, std::string&,
                                  std::string&) {}
  void WinHTTP1ConnLost(vcl::TObject*, const std::string&, std::int32_t, std::int32_t,
                        vcl::TStream*) {}
  void WinHTTP1HTTPError(vcl::TObject*, std::int32_t, vcl::TStream*) {}
  void WinHTTP1PasswordRequest(vcl::TObject*, const std::string&, bool&) {}
  void WinHTTP1ProxyAuthenticationRequest(vcl::TObject*, std::string&, std::string&, bool&) {}
};

const vcl::ClassInfo& TfOnlineDownload::StaticClass() {
  static const vcl::ClassInfo info =
      vcl::DescribeClass<TfOnlineDownload, vcl::TComponent>("TfOnlineDownload", [](auto& t) {
        using T = TfOnlineDownload;
        t.Method("bOkClick", &T::bOkClick);
        t.Method("WinHTTP1Progress", &T::WinHTTP1Progress);
        t.Method("WinHTTP1Done", &T::WinHTTP1Done);
        t.Method("WinHTTP1Aborted", &T::WinHTTP1Aborted);
        t.Method("WinHTTP1AnyError", &T::WinHTTP1AnyError);
        t.Method("WinHTTP1BeforeSendRequest", &T::WinHTTP1BeforeSendRequest);
        t.Method("WinHTTP1HeaderInfo", &T::WinHTTP1HeaderInfo);
        t.Method("WinHTTP1Redirected", &T::WinHTTP1Redirected);
        t.Method("WinHTTP1UploadProgress", &T::WinHTTP1UploadProgress);
        t.Method("WinHTTP1UploadFieldRequest", &T::WinHTTP1UploadFieldRequest);
        t.Method("WinHTTP1ConnLost", &T::WinHTTP1ConnLost);
        t.Method("WinHTTP1HTTPError", &T::WinHTTP1HTTPError);
        t.Method("WinHTTP1PasswordRequest", &T::WinHTTP1PasswordRequest);
        t.Method("WinHTTP1ProxyAuthenticationRequest", &T::WinHTTP1ProxyAuthenticationRequest);
      });
  return info;
}

// "Form line N..." with N a line of the text (the line after the last one for its end).
void CheckMessage(std::string_view message, std::string_view text) {
  constexpr std::string_view kPrefix = "Form line ";
  REQUIRE(message.starts_with(kPrefix));
  std::size_t line = 0;
  std::size_t i = kPrefix.size();
  for (; i < message.size() && message[i] >= '0' && message[i] <= '9' && line <= text.size(); ++i) {
    line = line * 10 + static_cast<std::size_t>(message[i] - '0');
  }
  REQUIRE(i > kPrefix.size() && i < message.size() && (message[i] == ':' || message[i] == ','));
  std::size_t lines = 1;
  for (const char c : text) lines += c == '\n' ? 1 : 0;
  REQUIRE(line >= 1 && line <= lines);
}

// The text of a form that was read, or nothing when its credentials can't be stored.
bool Written(vcl::TComponent& form, std::string& text) {
  try {
    text = vcl::WriteForm(form);
    return true;
  } catch (const vcl::EWriteError& e) {
    REQUIRE(std::string_view(e.what()).find("LInfo") != std::string_view::npos);
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  RegisterWinHTTP();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto form = vcl::MakeComponent<TfOnlineDownload>();
  try {
    vcl::ReadForm(*form, text);
  } catch (const vcl::EReadError& e) {
    CheckMessage(e.what(), text);
    REQUIRE(form->ComponentCount() == 0 && form->Name().empty());
    return 0;
  }

  std::string written;
  if (!Written(*form, written)) return 0;
  auto copy = vcl::MakeComponent<TfOnlineDownload>();
  vcl::ReadForm(*copy, written);
  std::string rewritten;
  REQUIRE(Written(*copy, rewritten) && rewritten == written);
  return 0;
}
