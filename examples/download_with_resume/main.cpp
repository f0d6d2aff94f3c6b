// Download a URL into a file with a progress line, resuming a partial file:
// download_with_resume URL FILE
#include <cstdio>

#include "winhttp/winhttp.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: download_with_resume URL FILE\n");
    return 2;
  }
  vcl::Application().Initialize();
  auto http = vcl::MakeComponent<winhttp::TWinHTTP>();
  http->URL = argv[1];
  http->OutputFileName = argv[2];
  int exit_code = 1;

  // Sizes count from the file's start, so a resumed download goes on from where it was.
  http->OnProgress = [](vcl::TObject*, const std::string&, std::int32_t size, std::int32_t read,
                        std::int32_t, std::int32_t, std::uint8_t percent, float kib_per_s,
                        vcl::TStream*) {
    std::fprintf(stderr, "\r%d of %d bytes (%d%%, %.0f KiB/s)", read, size, percent, kib_per_s);
  };
  http->OnDone = [&](vcl::TObject*, const std::string&, std::int32_t, vcl::TStream*) {
    const winhttp::TransferOutcome& outcome = http->Outcome();
    if (outcome.restarted_from_zero) std::fprintf(stderr, "\nthe partial file was not reused");
    std::fprintf(stderr, "\ndone: %llu bytes\n",
                 static_cast<unsigned long long>(outcome.start_position + outcome.bytes_received));
    exit_code = 0;
    vcl::Application().Terminate();
  };
  // After a failure the partial file stays for the next run to resume.
  http->OnAnyError = [&](vcl::TObject*) {
    std::fprintf(stderr, "\nfailed: %s\n", http->Outcome().error_text.c_str());
    vcl::Application().Terminate();
  };

  // Not the file's size: the last block already there is compared with the server's first.
  http->Read(http->ResumePosition(), 0, false);
  vcl::Application().Run();  // delivers the events until one of them ends the loop
  return exit_code;
}
