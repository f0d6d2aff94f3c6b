// Private to the user layer: a thread's queue of sent messages and the window registry.
#pragma once

#include <atomic>
#include <cassert>
#include <cstdint>
#include <exception>
#include <memory>

#include "kernel/mutex.h"
#include "kernel/spin_then_block.h"
#include "user/event_source.h"
#include "user/window.h"

namespace user::detail {

struct SentMessage;

// The queue of one thread.
//
// Wake-ups. Its eventfd is signalled, outside the mutex, when a message is queued into an empty
// queue, and drained by the dispatcher before it empties the queue; so it is readable whenever
// messages wait, and at most spuriously readable after they were taken (the waits check the
// queue itself before they report a message). One exception makes the hand-off cheap: while the
// owner thread spins in its message wait, watching has_messages, a sender does not signal (the
// system call costs more than the whole hand-off). Each side writes its flag, then reads the
// other's, all four accesses sequentially consistent (not weaker: a store followed by a load of
// another variable may be reordered, and that reordering would lose a wake-up):
//   sender: has_messages := true (under the mutex); if !receiver_spinning: signal
//   owner:  receiver_spinning := false; if has_messages: take it; else: poll the eventfd
// The four lie in one total order, in which one side's write comes before the other side's read:
// either the owner's re-check sees the message, or the sender sees that the spin has ended and
// signals. A wake-up is never lost.
// The owner re-checks after every spin before it polls, so the eventfd may stay unsignalled only
// for messages the owner has seen; MessageQueueFd signals any such message to a loop that starts
// watching the descriptor.
class MessageQueue {
 public:
  MessageQueue();
  ~MessageQueue();
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  int fd() const noexcept { return event_fd_; }
  kernel::Mutex& mutex() noexcept OU_RETURN_CAPABILITY(mutex_) { return mutex_; }

  // Returns false when the queue is closed (its thread ended); sets `signal` when the caller must
  // call Signal() after releasing the mutex. `message->queue` is this queue.
  bool PushLocked(SentMessage* message, bool* signal) noexcept OU_REQUIRES(mutex_);
  SentMessage* PopLocked() noexcept OU_REQUIRES(mutex_);
  void UnlinkLocked(SentMessage* message) noexcept OU_REQUIRES(mutex_);
  bool EmptyLocked() const noexcept OU_REQUIRES(mutex_) { return head_ == nullptr; }

  // Makes the descriptor readable / clears it. Without the mutex. Drain reads the descriptor only
  // when a signal was written since the last drain, unless `always` (for a descriptor found
  // readable whose signaller has not yet raised the flag).
  void Signal() noexcept;
  void Drain(bool always = false) noexcept;
  // After a push that returned `signal`, without the mutex: signals unless the owner spins.
  void WakeOwner() noexcept;
  // Whether messages wait (takes the mutex).
  bool HasMessages() noexcept OU_EXCLUDES(mutex_);
  // The same without the mutex, for the owner's spin: a hint that orders nothing but itself (take
  // the messages under the mutex).
  bool HasMessagesHint() const noexcept { return has_messages_.load(std::memory_order_relaxed); }

  // Owner thread only: the spin of its message wait begins / ends. EndSpin returns whether
  // messages wait, read after the spin's end is announced (see above): when false, the owner may
  // block on the descriptor.
  void BeginSpin() noexcept { receiver_spinning_.store(true, std::memory_order_relaxed); }
  bool EndSpin() noexcept;

  // At the end of the owner thread: every queued message completes with 0, later pushes fail.
  void Close() noexcept OU_EXCLUDES(mutex_);

  // Owner thread only.
  EventSource* source = nullptr;
  kernel::SpinThenBlock spin;  // the owner's message waits

 private:
  kernel::Mutex mutex_;
  SentMessage* head_ OU_GUARDED_BY(mutex_) = nullptr;
  SentMessage* tail_ OU_GUARDED_BY(mutex_) = nullptr;
  bool closed_ OU_GUARDED_BY(mutex_) = false;
  // Mirrors head_ != nullptr; written under the mutex, read without it.
  std::atomic<bool> has_messages_{false};
  std::atomic<bool> receiver_spinning_{false};
  std::atomic<bool> signalled_{false};  // a signal was written and not drained yet
  int event_fd_ = -1;
};

struct DispatchFrame;

// One sent message. Lives on the sender's stack from the send until it completes or is withdrawn.
// The fields up to `queue` are set before it is queued and not changed after; the others are read
// and written under the queue's mutex.
struct SentMessage {
  enum class State { kNew, kQueued, kRunning, kDone };

  HWND window = kNoWindow;
  std::uint32_t message = 0;
  WPARAM wparam = 0;
  LPARAM lparam = 0;
  const std::atomic<bool>* sender_killed = nullptr;  // the sender's kernel kill mark
  MessageQueue* queue = nullptr;

  State state OU_GUARDED_BY(queue->mutex()) = State::kNew;
  // Set with state = kDone, for the sender's spin; the outcome is still read under the mutex.
  std::atomic<bool> completed{false};
  // Queue links while kQueued, guarded by the queue's mutex like its head and tail; not annotated:
  // the analysis cannot name the queue of a message reached through a neighbour's link.
  SentMessage* prev = nullptr;
  SentMessage* next = nullptr;
  // While kRunning: the dispatcher's record of it.
  DispatchFrame* frame OU_GUARDED_BY(queue->mutex()) = nullptr;
  LRESULT result OU_GUARDED_BY(queue->mutex()) = 0;
  std::exception_ptr exception OU_GUARDED_BY(queue->mutex());
  kernel::CondVar done;  // the sender waits here
};

// The dispatcher's record of the message it runs; the sender clears `message` when it abandons
// the message (killed meanwhile), after which the dispatcher no longer touches it. `message` is
// guarded by the dispatching queue's mutex, which the frame does not know (so not annotated).
struct DispatchFrame {
  SentMessage* message = nullptr;
};

// For the analysis: `message`, reached through `queue` (its links or a dispatch frame), belongs to
// it, so the message's fields are guarded by the mutex the caller holds. Checked in debug builds.
inline void AssertQueuedIn(MessageQueue& queue, const SentMessage* message) noexcept
    OU_REQUIRES(queue.mutex()) OU_ASSERT_CAPABILITY(message->queue->mutex()) {
  assert(message->queue == &queue);
  (void)queue;
  (void)message;
}

// Completes a message with result 0 without running it.
void CompleteUnrunLocked(SentMessage* message) noexcept OU_REQUIRES(message->queue->mutex());

// The calling thread's queue, created on first use (and closed when the thread ends).
const std::shared_ptr<MessageQueue>& CurrentQueue();
// The calling thread's queue if it has one yet, else nullptr.
MessageQueue* CurrentQueueIfAny() noexcept;

// Looks up a window: its procedure and its thread's queue. False when it does not exist.
bool LookupWindow(HWND window, WindowProc* proc, std::shared_ptr<MessageQueue>* queue);

}  // namespace user::detail
