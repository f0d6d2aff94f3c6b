// POST a form and print the answer: post_form URL name=value...
#include <cstdio>
#include <string>

#include "winhttp/winhttp.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: post_form URL name=value...\n");
    return 2;
  }
  vcl::Application().Initialize();
  auto http = vcl::MakeComponent<winhttp::TWinHTTP>();
  http->URL = argv[1];
  // POSTData makes the request a POST of an application/x-www-form-urlencoded body.
  for (int i = 2; i < argc; ++i) {
    if (i > 2) http->POSTData += '&';
    http->POSTData += argv[i];  // already encoded: spaces as +, other specials as %XX
  }
  int exit_code = 1;

  http->OnDone = [&](vcl::TObject*, const std::string&, std::int32_t, vcl::TStream* answer) {
    std::string text(static_cast<std::size_t>(answer->Size()), '\0');
    answer->ReadBuffer(text.data(), answer->Size());
    std::printf("%s\n", text.c_str());
    exit_code = 0;
  };
  // Only 200 and 206 are a success: a 201 or 204 comes here.
  http->OnHTTPError = [](vcl::TObject*, std::int32_t status, vcl::TStream*) {
    std::fprintf(stderr, "HTTP status %d\n", status);
  };
  http->OnHostUnreachable = [&](vcl::TObject*) {
    std::fprintf(stderr, "%s\n", http->Outcome().error_text.c_str());
  };

  http->Read(true);
  return exit_code;
}
