/*
 * Drives message handling on the main thread. Run calls HandleMessage until Terminated().
 * HandleMessage blocks until an event arrives, then drains. ProcessMessages keeps dispatching sent
 * messages and the installed event source until a pass finds neither. ProcessMessagesUntil polls a
 * caller's condition in short waits under a deadline. Application hands out one process-wide
 * instance.
 */
#include "vcl/application.h"

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>

#include "kernel/thread.h"
#include "kernel/thread_rules.h"
#include "user/message_wait.h"

namespace vcl {

void TApplication::ProcessMessages() {
  OU_RULE_MAIN_THREAD("TApplication::ProcessMessages");
  for (;;) {
    // The loop repeats while either sent messages were dispatched or the event source had work, so
    // work queued by a handler is drained in the same call.
    bool handled = user::DispatchSentMessages() > 0;
    if (source_ != nullptr && source_->HasPending()) {
      source_->Dispatch();
      handled = true;
    }
    if (!handled) return;
  }
}

void TApplication::HandleMessage() {
  OU_RULE_MAIN_THREAD("TApplication::HandleMessage");
  // The wait has no timeout and no handles, so Run sleeps between events instead of spinning.
  user::MsgWaitForMultipleObjects({}, false, kernel::kInfinite, user::kQsAllEvents);
  ProcessMessages();
}

void TApplication::Run() {
  OU_RULE_MAIN_THREAD("TApplication::Run");
  while (!Terminated()) HandleMessage();
}

bool TApplication::ProcessMessagesUntil(const std::function<bool()>& done, std::uint32_t limit_ms) {
  OU_RULE_MAIN_THREAD("TApplication::ProcessMessagesUntil");
  // Short slices: `done` may watch state that changes without a message.
  constexpr std::uint32_t kSliceMs = 2;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (!done()) {
    // done() is tested before the deadline, so a condition that became true during the last slice
    // still returns true; the deadline is only checked between slices.
    if (std::chrono::steady_clock::now() > deadline) return false;
    user::MsgWaitForMultipleObjects({}, false, kSliceMs, user::kQsAllEvents);
    ProcessMessages();
  }
  return true;
}

int TApplication::MessageQueueFd() {
  OU_RULE_MAIN_THREAD("TApplication::MessageQueueFd");
  return user::MessageQueueFd();
}

int TApplication::DispatchSentMessages() {
  OU_RULE_MAIN_THREAD("TApplication::DispatchSentMessages");
  return user::DispatchSentMessages();
}

std::string TApplication::ExeName() const {
  std::array<char, 4096> path{};
  // readlink writes no terminator and returns the byte count, so the string is built from that
  // length; a failed or empty read gives an empty name.
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (length <= 0) return {};
  return std::string(path.data(), static_cast<size_t>(length));
}

void TApplication::SetEventSource(user::EventSource* source) noexcept {
  // Kept here for the pending check in ProcessMessages and also passed to the user layer, so both
  // use the same source; a null source stops ProcessMessages from dispatching any source.
  source_ = source;
  user::SetEventSource(source);
}

// The instance is built on first call; a function-local static gets thread-safe initialization.
TApplication& Application() {
  static TApplication* application = new TApplication;  // never destroyed: used until exit
  return *application;
}

}  // namespace vcl
