// One download as the command line asks for it: the transfer component configured from Options,
// its events turned into an exit code, a message and the progress line, and the application's
// message loop run until the transfer has ended.
//
// The component delivers its events on the main thread through the message loop, so the loop
// runs here (vcl::Application().Run) and every end event ends it (Terminate). Ctrl-C reaches the
// loop as input (InterruptSource) and stops the transfer with Abort.
//
// Threads: main thread; call it once per process (the application's loop, once ended, stays
// ended). Failures: every outcome is an exit code with a message on standard error; exceptions
// only for a process that can't set up its signal handling (std::system_error) or memory.
#pragma once

#include <cstdint>

#include "exit_codes.h"
#include "options.h"

namespace fetch {

// The component's transfer block, and so the length of the overlap a resume compares.
inline constexpr std::uint32_t kTransferBlock = 64 * 1024;

ExitCode Download(const Options& options);

}  // namespace fetch
