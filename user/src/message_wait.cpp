#include "user/message_wait.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <vector>

#include "kernel/interrupt.h"
#include "kernel/poll_wait.h"
#include "message_queue.h"
#include "user/event_source.h"

namespace user {

using detail::DispatchFrame;
using detail::MessageQueue;
using detail::SentMessage;

namespace {

// Hands the outcome back to the sender unless it abandoned the message meanwhile.
void Complete(MessageQueue& queue, DispatchFrame& frame, LRESULT result,
              std::exception_ptr exception) noexcept {
  kernel::MutexLock guard(queue.mutex());
  SentMessage* message = frame.message;
  if (message == nullptr) return;
  detail::AssertQueuedIn(queue, message);
  message->result = result;
  message->exception = std::move(exception);
  message->frame = nullptr;
  message->state = SentMessage::State::kDone;
  // Under the lock: the sender's frame lives until it re-locks. A sender that spins has not
  // announced a wait on the condition variable, which then makes no system call.
  message->done.NotifyOne();
  // Last: a spinning sender goes for the lock when it sees this.
  message->completed.store(true, std::memory_order_release);
}

// What a dispatcher runs: the message's arguments, copied while the queue's lock is held.
struct Call {
  HWND window = kNoWindow;
  std::uint32_t id = 0;
  WPARAM wparam = 0;
  LPARAM lparam = 0;
};

// Takes the next message to run, skipping those whose sender is being killed, and copies its
// arguments under the lock: once it is released, a sender that is killed meanwhile abandons the
// message and its frame (where the message lives) goes away. False when the queue is empty.
bool TakeNext(MessageQueue& queue, DispatchFrame& frame, Call& call) {
  kernel::MutexLock guard(queue.mutex());
  for (;;) {
    SentMessage* message = queue.PopLocked();
    if (message == nullptr) return false;
    detail::AssertQueuedIn(queue, message);
    if (message->sender_killed->load(std::memory_order_acquire)) {
      detail::CompleteUnrunLocked(message);
      continue;
    }
    message->state = SentMessage::State::kRunning;
    message->frame = &frame;
    frame.message = message;
    call = {message->window, message->message, message->wparam, message->lparam};
    return true;
  }
}

bool InputBits(std::uint32_t wake_mask) {
  return (wake_mask & ~kQsSendMessage) != 0;
}

}  // namespace

int DispatchSentMessages() {
  MessageQueue* queue = detail::CurrentQueueIfAny();
  if (queue == nullptr) return 0;
  // Drained before the queue is emptied: a message queued after this signals again.
  queue->Drain();
  int count = 0;
  for (;;) {
    DispatchFrame frame;
    Call call;
    if (!TakeNext(*queue, frame, call)) return count;
    const auto [window, id, wparam, lparam] = call;
    ++count;
    WindowProc proc = nullptr;
    LRESULT result = 0;
    std::exception_ptr exception;
    if (detail::LookupWindow(window, &proc, nullptr)) {
      try {
        result = proc(window, id, wparam, lparam);
      } catch (const kernel::ThreadKilled&) {
        Complete(*queue, frame, 0, nullptr);
        throw;
      } catch (...) {
        exception = std::current_exception();
      }
    }
    Complete(*queue, frame, result, std::move(exception));
  }
}

bool PeekMessage() {
  DispatchSentMessages();
  EventSource* source = GetEventSource();
  return source != nullptr && source->HasPending();
}

int MessageQueueFd() {
  MessageQueue& queue = *detail::CurrentQueue();
  // Messages that a spin of ours saw arrive were not signalled: signal them for the new watcher.
  if (queue.HasMessages()) queue.Signal();
  return queue.fd();
}

void SetEventSource(EventSource* source) noexcept {
  try {
    detail::CurrentQueue()->source = source;
  } catch (...) {
    // Only std::bad_alloc can come from creating the queue; without a queue there is no wait to
    // plug into.
  }
}

EventSource* GetEventSource() noexcept {
  MessageQueue* queue = detail::CurrentQueueIfAny();
  return queue != nullptr ? queue->source : nullptr;
}

std::uint32_t MsgWaitForMultipleObjects(std::span<const kernel::ThreadHandle> threads,
                                        bool wait_all, std::uint32_t timeout_ms,
                                        std::uint32_t wake_mask) {
  constexpr std::size_t kMaxThreads = 64;
  if (wait_all || threads.size() > kMaxThreads) return kernel::kWaitFailed;
  for (const kernel::ThreadHandle& thread : threads)
    if (!thread) return kernel::kWaitFailed;
  MessageQueue& queue = *detail::CurrentQueue();
  const auto message_result = static_cast<std::uint32_t>(kernel::kWaitObject0 + threads.size());
  EventSource* source = InputBits(wake_mask) ? queue.source : nullptr;

  // Descriptors: the thread ends, then the queue (sent messages), then the source's input.
  pollfd fds[kMaxThreads + 2];
  nfds_t count = 0;
  for (const kernel::ThreadHandle& thread : threads)
    fds[count++] = pollfd{kernel::ThreadEndFd(thread), POLLIN, 0};
  const nfds_t queue_index = count;
  fds[count++] = pollfd{(wake_mask & kQsSendMessage) != 0 ? queue.fd() : -1, POLLIN, 0};
  const nfds_t source_index = count;
  fds[count++] = pollfd{source != nullptr ? source->PollFd() : -1, POLLIN, 0};

  // A message waits: an ended thread still comes first.
  auto message_waits = [&] {
    for (const kernel::ThreadHandle& thread : threads)
      if (kernel::WaitForSingleObject(thread, 0) == kernel::kWaitObject0)
        return static_cast<std::uint32_t>(kernel::kWaitObject0 + (&thread - threads.data()));
    return message_result;
  };
  const bool messages_wake = (wake_mask & kQsSendMessage) != 0;
  if (messages_wake && queue.HasMessages()) return message_waits();
  bool may_spin = messages_wake && timeout_ms != 0;

  using Clock = std::chrono::steady_clock;
  const bool limited = timeout_ms != kernel::kInfinite;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int wait_ms = -1;
    bool deadline_slice = false;  // this wait ends at our own deadline
    if (limited) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait_ms = static_cast<int>(std::clamp<std::int64_t>(left, 0, 1 << 30));
      deadline_slice = true;
    }
    bool source_due = false;
    if (source != nullptr) {
      if (source->HasPending()) {
        source_due = true;
        wait_ms = 0;
      } else if (const int timer = source->NextTimeoutMs(); timer >= 0) {
        if (wait_ms < 0 || timer < wait_ms) {
          wait_ms = timer;
          deadline_slice = false;
        }
      }
    }
    if (may_spin && wait_ms != 0) {
      // Once per wait, before the first block: a sender that answers within microseconds is
      // served without a system call on either side (message_queue.h says why no wake-up is
      // lost). Thread ends and the source's input wait for the spin's short bound.
      may_spin = false;
      queue.BeginSpin();
      queue.spin.Spin([&] { return queue.HasMessagesHint() || kernel::InterruptPending(); });
      if (queue.EndSpin()) {
        queue.spin.Woke();  // came just after the spin: a miss like any other
        return message_waits();
      }
      // Interrupted, or nothing came: the poll below returns at once, or blocks.
    }
    for (nfds_t i = 0; i < count; ++i) fds[i].revents = 0;
    const int ready = kernel::InterruptiblePoll(fds, count, wait_ms);
    queue.spin.Woke();
    if (ready < 0) {
      if (errno == EINTR) continue;
      return kernel::kWaitFailed;
    }
    for (nfds_t i = 0; i < threads.size(); ++i) {
      // WaitForSingleObject orders the ended thread's work before ours.
      if (fds[i].revents != 0 && kernel::WaitForSingleObject(threads[i], 0) == kernel::kWaitObject0)
        return static_cast<std::uint32_t>(kernel::kWaitObject0 + i);
    }
    if (fds[source_index].revents != 0 || source_due) return message_result;
    if (fds[queue_index].revents != 0) {
      if (queue.HasMessages()) return message_result;
      // A late signal for messages already taken: clear it, then look again (a message queued
      // in between has signalled after our drain, or is seen now).
      queue.Drain(true);
      if (queue.HasMessages()) return message_result;
    }
    if (ready == 0) {
      if (!deadline_slice) return message_result;  // the source's timer is due
      if (Clock::now() >= deadline) return kernel::kWaitTimeout;
    }
  }
}

}  // namespace user
