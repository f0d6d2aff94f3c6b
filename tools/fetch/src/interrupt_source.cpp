/*
 * Turns SIGINT into bytes on a non-blocking pipe, so that the main thread's message loop, not the
 * signal handler, runs the interrupt callback. The constructor makes the pipe and publishes its
 * write end in signal_pipe before installing OnSigint, so a signal that comes right after
 * installation already finds it. The destructor restores the previous action before withdrawing
 * and closing the pipe. HasPending looks at the read end without waiting, and Dispatch drains it,
 * numbering each signal through count_.
 */
#include "interrupt_source.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

namespace fetch {
namespace {

// The pipe's write end for the handler; -1 while no source lives. Lock-free, so the handler may
// read it.
std::atomic<int> signal_pipe{-1};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnSigint(int) {
  // Saved and restored because write may change errno under the code the signal interrupted.
  const int saved = errno;
  const int fd = signal_pipe.load(std::memory_order_relaxed);
  if (fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = write(fd, &byte, 1);  // a full pipe: enough pending
  }
  errno = saved;
}

[[noreturn]] void Fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

InterruptSource::InterruptSource(std::function<void(int count)> on_interrupt)
    : on_interrupt_(std::move(on_interrupt)) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) Fail("cannot make the interrupt pipe");
  read_end_ = ends[0];
  write_end_ = ends[1];
  signal_pipe.store(write_end_);
  struct sigaction action {};
  action.sa_handler = OnSigint;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (sigaction(SIGINT, &action, &previous_) != 0) {
    signal_pipe.store(-1);
    close(read_end_);
    close(write_end_);
    Fail("cannot handle SIGINT");
  }
}

InterruptSource::~InterruptSource() {
  sigaction(SIGINT, &previous_, nullptr);
  signal_pipe.store(-1);
  close(read_end_);
  close(write_end_);
}

bool InterruptSource::HasPending() {
  pollfd fd{read_end_, POLLIN, 0};
  return poll(&fd, 1, 0) == 1 && (fd.revents & POLLIN) != 0;
}

void InterruptSource::Dispatch() {
  char bytes[64];
  ssize_t count = 0;
  while ((count = read(read_end_, bytes, sizeof bytes)) > 0) {
    // Each byte read is one signal, so two bytes in one read give two calls, numbered 1 and 2.
    for (ssize_t i = 0; i < count; ++i) on_interrupt_(++count_);
  }
}

}  // namespace fetch
