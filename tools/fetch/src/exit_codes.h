// The exit codes of fetch, one per way a download can end. Plain values: any thread, no failures.
#pragma once

namespace fetch {

enum class ExitCode : int {
  kSuccess = 0,          // the whole body arrived (and was written)
  kOtherFailure = 1,     // the transfer failed without a more specific report
  kUsage = 2,            // the command line is wrong; nothing was fetched
  kHttpError = 3,        // the server answered with a status other than 200 and 206
  kConnectionLost = 4,   // the body stopped short of its announced length
  kHostUnreachable = 5,  // no response: unreachable, refused, or silent past the time-out
  kOutputFile = 6,       // the output file can't be written, or -C found it differs
  kInterrupted = 130,    // stopped by Ctrl-C (128 + SIGINT, as shells report it)
};

inline int ToInt(ExitCode code) noexcept {
  return static_cast<int>(code);
}

}  // namespace fetch
