#include "message_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace user::detail {

MessageQueue::MessageQueue() : event_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

MessageQueue::~MessageQueue() {
  if (event_fd_ >= 0) close(event_fd_);
}

bool MessageQueue::PushLocked(SentMessage* message, bool* signal) noexcept {
  AssertQueuedIn(*this, message);
  *signal = false;
  if (closed_) return false;
  message->state = SentMessage::State::kQueued;
  message->next = nullptr;
  message->prev = tail_;
  if (tail_ != nullptr) {
    tail_->next = message;
  } else {
    head_ = message;
    has_messages_.store(true, std::memory_order_seq_cst);  // see WakeOwner
    *signal = true;  // empty -> not empty: one signal, however many follow
  }
  tail_ = message;
  return true;
}

void MessageQueue::UnlinkLocked(SentMessage* message) noexcept {
  (message->prev != nullptr ? message->prev->next : head_) = message->next;
  (message->next != nullptr ? message->next->prev : tail_) = message->prev;
  message->prev = message->next = nullptr;
  if (head_ == nullptr) has_messages_.store(false, std::memory_order_relaxed);
}

void MessageQueue::Signal() noexcept {
  const std::uint64_t one = 1;
  (void)!write(event_fd_, &one, sizeof one);
  // After the write: a readable descriptor is always followed by a set flag, so the next Drain
  // reads it (the other order could leave it readable with the flag already cleared).
  signalled_.store(true, std::memory_order_release);
}

void MessageQueue::Drain(bool always) noexcept {
  if (!signalled_.exchange(false, std::memory_order_acquire) && !always) return;
  std::uint64_t count = 0;
  (void)!read(event_fd_, &count, sizeof count);
}

void MessageQueue::WakeOwner() noexcept {
  if (!receiver_spinning_.load(std::memory_order_seq_cst)) Signal();
}

bool MessageQueue::EndSpin() noexcept {
  receiver_spinning_.store(false, std::memory_order_seq_cst);
  return has_messages_.load(std::memory_order_seq_cst);
}

bool MessageQueue::HasMessages() noexcept {
  kernel::MutexLock guard(mutex_);
  return head_ != nullptr;
}

SentMessage* MessageQueue::PopLocked() noexcept {
  SentMessage* message = head_;
  if (message != nullptr) UnlinkLocked(message);
  return message;
}

void CompleteUnrunLocked(SentMessage* message) noexcept {
  message->state = SentMessage::State::kDone;
  message->result = 0;
  message->done.NotifyOne();
  message->completed.store(true, std::memory_order_release);  // last, as in a completion
}

void MessageQueue::Close() noexcept {
  kernel::MutexLock guard(mutex_);
  closed_ = true;
  while (SentMessage* message = PopLocked()) {
    AssertQueuedIn(*this, message);
    CompleteUnrunLocked(message);
  }
}

namespace {

// Closes the thread's queue when the thread ends, so that senders to its windows do not wait
// forever; the queue itself lives on while windows refer to it.
struct QueueHolder {
  std::shared_ptr<MessageQueue> queue;
  ~QueueHolder() {
    if (queue) queue->Close();
  }
};

thread_local QueueHolder current_queue;

}  // namespace

const std::shared_ptr<MessageQueue>& CurrentQueue() {
  if (!current_queue.queue) current_queue.queue = std::make_shared<MessageQueue>();
  return current_queue.queue;
}

MessageQueue* CurrentQueueIfAny() noexcept {
  return current_queue.queue.get();
}

}  // namespace user::detail
