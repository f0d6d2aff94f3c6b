// The application object: the program's message loop on the main thread.
//
// Headless by default: the loop services the messages that worker threads send to the main
// thread's windows (synchronised calls, user/window.h) and nothing else, so components run and
// are tested without a display.
//
// The one seam for a GUI toolkit: SetEventSource(source) plugs an extra event source (the FLTK
// forms layer's display connection) into every wait of the main thread. A source provides a
// descriptor to poll, a "has pending events" test, the time to its next timer and a dispatch call
// (user/event_source.h documents the contract). With a source registered:
//   - HandleMessage/Run wake for the source's input and timers as well as for sent messages, and
//     ProcessMessages dispatches both until neither has anything pending;
//   - the component waits that watch "any message" (a worker component's Execute with a wait)
//     wake for the source's input too, and process it through ProcessMessages.
// A toolkit loop that blocks by itself (a modal message box) must in turn watch
// user::MessageQueueFd() and call user::DispatchSentMessages() when it is readable.
//
// Four ways for a program to keep the messages flowing, as suits it: a component's own wait (the
// transfer component's Read(true)); Run, ended by Terminate from an event handler;
// ProcessMessagesUntil, for a program that waits for something of its own with a limit; and, for
// a program with a loop of its own (poll, epoll, GLib), MessageQueueFd to watch and
// DispatchSentMessages to call when it is readable.
//
// Threads: everything runs on the main thread, except Terminated, which any thread may read.
// Ownership: one process-wide object, created on first use, never destroyed. Failures: exceptions
// of window procedures go back to their senders; exceptions of the event source's Dispatch
// (handlers) propagate out of ProcessMessages/HandleMessage/Run.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "user/event_source.h"

namespace vcl {

class TApplication {
 public:
  TApplication() = default;
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // Program start: nothing to prepare for a headless program; kept as the first call of main().
  void Initialize() {}

  // Runs every pending message (sent messages, then the event source's pending input) until none
  // is left; never waits.
  void ProcessMessages();
  // Waits for the next message or input (no limit), then processes everything pending.
  void HandleMessage();
  // The message loop: HandleMessage until Terminated.
  void Run();
  // Handles messages (waiting for them in between, as HandleMessage does) until `done` returns
  // true or `limit_ms` milliseconds have passed; returns whether `done` held, false when the limit
  // passed first. `done` is asked first, then after every wake-up and at least every 2 ms, so it
  // may also watch what other threads change. Exceptions of `done` and of handlers propagate.
  bool ProcessMessagesUntil(const std::function<bool()>& done, std::uint32_t limit_ms);

  // For a loop of the program's own. MessageQueueFd: the main thread's message descriptor, which
  // is readable while messages wait (a worker's synchronised call, the transfer component's
  // events); watch it for input (POLLIN, EPOLLIN, G_IO_IN), and when it is readable call
  // DispatchSentMessages, which runs every waiting message (their handlers, the events, run
  // inside it), clears the descriptor and returns how many ran; it never waits. Fetch the
  // descriptor again each time the loop starts watching it (before each poll, or when it is added
  // to an epoll set or a GLib source after other waits ran): fetching it makes messages that came
  // during another wait show on it. The number stays the same for the thread's life; never close
  // it. Neither call looks at the event source (a GUI toolkit's input).
  int MessageQueueFd();
  int DispatchSentMessages();

  // Asks the loop to end: Terminated becomes true (it is never cleared); Run returns after the
  // message being handled. Main thread (a worker asks through a synchronised call).
  void Terminate() noexcept { terminated_.store(true, std::memory_order_release); }
  bool Terminated() const noexcept { return terminated_.load(std::memory_order_acquire); }

  // The path of the program file (the running executable), or empty if it cannot be read.
  std::string ExeName() const;

  // The seam described above; nullptr removes the source. The source is not owned.
  void SetEventSource(user::EventSource* source) noexcept;
  user::EventSource* EventSource() const noexcept { return source_; }

 private:
  std::atomic<bool> terminated_{false};
  user::EventSource* source_ = nullptr;
};

// The process-wide application object.
TApplication& Application();

}  // namespace vcl
