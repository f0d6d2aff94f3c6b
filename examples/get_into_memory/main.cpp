// GET a URL into memory and print the body: get_into_memory URL
#include <cstdio>

#include "winhttp/winhttp.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: get_into_memory URL\n");
    return 2;
  }
  vcl::Application().Initialize();
  auto http = vcl::MakeComponent<winhttp::TWinHTTP>();  // owned here, freed at the end of main
  http->URL = argv[1];
  int exit_code = 1;

  // No OutputFileName: OnDone hands over the body in a memory stream, at position 0.
  http->OnDone = [&](vcl::TObject*, const std::string&, std::int32_t, vcl::TStream* body) {
    std::string text(static_cast<std::size_t>(body->Size()), '\0');
    body->ReadBuffer(text.data(), body->Size());
    std::fwrite(text.data(), 1, text.size(), stdout);
    exit_code = 0;
  };
  // Every failure event is followed by OnAnyError; the outcome says what happened.
  http->OnAnyError = [&](vcl::TObject*) {
    const winhttp::TransferOutcome& outcome = http->Outcome();
    std::fprintf(stderr, "failed: HTTP status %d %s\n", outcome.http_status,
                 outcome.error_text.c_str());
  };

  http->Read(true);  // one transfer, waited for: the events run inside this call
  return exit_code;
}
