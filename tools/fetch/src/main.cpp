// fetch: downloads one URL with the HTTP transfer component. `fetch --help` tells how.
#include <csignal>
#include <cstdio>
#include <exception>
#include <string_view>
#include <vector>

#include "download.h"
#include "options.h"
#include "vcl/application.h"

int main(int argc, char** argv) {
  vcl::Application().Initialize();
  // A closed standard output is a write error to report, not a reason to die.
  std::signal(SIGPIPE, SIG_IGN);

  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const fetch::ParseResult parsed = fetch::ParseCommandLine(arguments);
  if (!parsed.options) {
    std::fprintf(stderr, "fetch: %s\nTry 'fetch --help'.\n", parsed.error.c_str());
    return fetch::ToInt(fetch::ExitCode::kUsage);
  }
  if (parsed.options->help) {
    std::fputs(fetch::UsageText().c_str(), stdout);
    return fetch::ToInt(fetch::ExitCode::kSuccess);
  }
  try {
    return fetch::ToInt(fetch::Download(*parsed.options));
  } catch (const std::exception& error) {
    // Signal handling that can't be set up, or memory: nothing was fetched, or what was is kept.
    std::fprintf(stderr, "fetch: %s\n", error.what());
    return fetch::ToInt(fetch::ExitCode::kOtherFailure);
  }
}
