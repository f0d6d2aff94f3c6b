// consumer URL OUTPUT: downloads URL into memory with TWinHTTP, writes the body to OUTPUT and
// prints the end event the component reported ("OnDone <content type> <FileSize>", or
// "OnHTTPError <status>", ...). Exit code 0 after OnDone, 1 otherwise, 2 for a wrong command line.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "vcl/application.h"
#include "vcl/component.h"
#include "vcl/streams.h"
#include "winhttp/win_http.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: consumer URL OUTPUT\n");
    return 2;
  }
  vcl::Application().Initialize();
  auto http = vcl::MakeComponent<winhttp::TWinHTTP>();
  http->URL = argv[1];
  http->Proxy()->AccessType = winhttp::atDirect;

  std::string outcome = "no end event";
  http->OnDone = winhttp::TWinHTTPDoneEvent(
      [&](vcl::TObject*, const std::string& type, std::int32_t size, vcl::TStream* body) {
        // The stream belongs to the component and goes after the event: copy it now.
        std::string bytes(static_cast<std::size_t>(body->Size()), '\0');
        body->ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
        std::ofstream(argv[2], std::ios::binary) << bytes;
        outcome = "OnDone " + type + " " + std::to_string(size);
      });
  http->OnHTTPError =
      winhttp::TWinHTTPErrorEvent([&](vcl::TObject*, std::int32_t status, vcl::TStream*) {
        outcome = "OnHTTPError " + std::to_string(status);
      });
  http->OnHostUnreachable =
      winhttp::TNotifyEvent([&](vcl::TObject*) { outcome = "OnHostUnreachable"; });
  http->OnAnyError = winhttp::TNotifyEvent([&](vcl::TObject*) {
    if (outcome == "no end event") outcome = "OnAnyError";
  });

  // Read with a wait: the main thread handles the component's messages (its events) until the
  // transfer has ended.
  http->Read(true);
  std::printf("%s\n", outcome.c_str());
  return outcome.rfind("OnDone ", 0) == 0 ? 0 : 1;
}
