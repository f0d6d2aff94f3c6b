// Ctrl-C as input of the main thread's message loop.
//
// While an InterruptSource lives, SIGINT only writes a byte to a pipe (the signal handler does
// nothing else: it may run on any thread, the component's worker included). The pipe is an event
// source of the application's message loop (user/event_source.h), so the main thread wakes in its
// loop and runs the handler there, where the component may be called. Registered with
// vcl::Application().SetEventSource by its owner.
//
// Ownership: owns the pipe and the signal disposition; the destructor restores the previous
// SIGINT action and closes the pipe. One instance at a time.
// Threads: create, register and destroy on the main thread; the handler runs there too.
// Failures: the constructor throws std::system_error when the pipe or the handler can't be set up.
#pragma once

#include <signal.h>

#include <functional>

#include "user/event_source.h"

namespace fetch {

class InterruptSource final : public user::EventSource {
 public:
  // `on_interrupt(count)` runs on the main thread for each Ctrl-C, with its number (1, 2, ...).
  explicit InterruptSource(std::function<void(int count)> on_interrupt);
  ~InterruptSource() override;
  InterruptSource(const InterruptSource&) = delete;
  InterruptSource& operator=(const InterruptSource&) = delete;

  int PollFd() const override { return read_end_; }
  int NextTimeoutMs() const override { return -1; }
  bool HasPending() override;
  // Empties the pipe, then calls the handler once per signal read; its exceptions propagate.
  void Dispatch() override;

 private:
  std::function<void(int)> on_interrupt_;
  int read_end_ = -1;
  int write_end_ = -1;
  int count_ = 0;
  struct sigaction previous_ {};
};

}  // namespace fetch
