// A program with a poll() loop of its own that also watches its standard input:
// own_poll_loop URL (prints the body's size; a line on stdin stops the transfer)
#include <poll.h>
#include <unistd.h>

#include <cstdio>

#include "winhttp/winhttp.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: own_poll_loop URL\n");
    return 2;
  }
  vcl::Application().Initialize();
  auto http = vcl::MakeComponent<winhttp::TWinHTTP>();
  http->URL = argv[1];
  bool running = true;
  int exit_code = 1;

  http->OnDone = [&](vcl::TObject*, const std::string&, std::int32_t size, vcl::TStream*) {
    std::printf("%d bytes\n", size);
    exit_code = 0;
    running = false;
  };
  http->OnAnyError = [&](vcl::TObject*) { running = false; };
  http->OnAborted = [&](vcl::TObject*) { running = false; };

  int input = STDIN_FILENO;  // -1 once read: poll() skips it
  http->Read(false);
  while (running) {
    // The descriptor is fetched each time the loop starts watching it.
    pollfd fds[] = {{vcl::Application().MessageQueueFd(), POLLIN, 0}, {input, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) break;
    if (fds[0].revents & POLLIN) vcl::Application().DispatchSentMessages();  // events run here
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      char line[256];
      if (read(input, line, sizeof line) > 0) http->Abort(false, false);
      input = -1;
    }
  }
  return exit_code;
}
