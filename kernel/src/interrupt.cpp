/*
 * Lets a kernel thread be killed or suspended only at defined points. Each thread reaches its
 * ThreadControl through a thread-local pointer; a thread with none is never interrupted.
 * InterruptibleWait installs a wake callback for the length of a blocking wait, which Kill calls
 * to break the wait; CheckPoint then either throws ThreadKilled or parks the thread under the
 * control lock until it is resumed.
 */
#include "kernel/interrupt.h"

#include <unistd.h>

#include "thread_control.h"

namespace kernel {
namespace detail {
namespace {
// Null for a thread that never had a control set, which makes every check below a no-op for it.
thread_local ThreadControl* current_control = nullptr;
// Handed out by CurrentKillMark so callers always get a non-null flag, one that stays false.
const std::atomic<bool> never_killed{false};
}  // namespace

ThreadControl* CurrentControl() noexcept {
  return current_control;
}
void SetCurrentControl(ThreadControl* control) noexcept {
  current_control = control;
}

ThreadControl::~ThreadControl() {
  if (end_fd >= 0) close(end_fd);
  if (interrupt_fd >= 0) close(interrupt_fd);
}

void ThreadControl::WakeLocked() noexcept {
  if (wake != nullptr) wake(wake_context);
  resumed.NotifyAll();
}

void ThreadControl::Kill(std::uint32_t code) noexcept {
  MutexLock guard(lock);
  if (ended) return;
  // The first kill's code wins; a later Kill keeps it but still wakes the thread.
  if (!killed.load(std::memory_order_relaxed)) {
    kill_code = code;
    killed.store(true, std::memory_order_release);
  }
  WakeLocked();
  changed.NotifyAll();
}

void ParkLocked(ThreadControl* control) {
  // A kill overrides a suspension, so a killed thread never stays parked.
  auto free_to_go = [control] {
    return control->killed.load(std::memory_order_acquire) ||
           !control->suspend_requested.load(std::memory_order_acquire);
  };
  if (!free_to_go()) {
    control->parked = true;
    control->changed.NotifyAll();  // a SuspendThread waiting for us to stop
    while (!free_to_go()) control->resumed.Wait(control->lock);
    control->parked = false;
  }
  // Also reached without parking, so a pending kill always ends in ThreadKilled here.
  if (control->killed.load(std::memory_order_acquire)) throw ThreadKilled{};
}
}  // namespace detail

InterruptibleWait::InterruptibleWait(Waker wake, void* context)
    : previous_wake_(nullptr), previous_context_(nullptr) {
  detail::ThreadControl* control = detail::CurrentControl();
  if (control == nullptr) return;
  MutexLock guard(control->lock);
  // Testing the kill under the lock before installing the callback means a Kill is either seen
  // here or comes later and calls the new callback.
  if (control->killed.load(std::memory_order_acquire)) throw ThreadKilled{};
  previous_wake_ = control->wake;
  previous_context_ = control->wake_context;
  control->wake = wake;
  control->wake_context = context;
  // Inside the wait the thread counts as stopped; tell a SuspendThread that waits for that.
  if (control->suspend_requested.load(std::memory_order_relaxed)) control->changed.NotifyAll();
}

InterruptibleWait::~InterruptibleWait() {
  detail::ThreadControl* control = detail::CurrentControl();
  if (control == nullptr) return;
  MutexLock guard(control->lock);
  // Restoring the previous callback lets waits nest: the outer wait's callback is back in place.
  control->wake = previous_wake_;
  control->wake_context = previous_context_;
}

bool InterruptPending() noexcept {
  const detail::ThreadControl* control = detail::CurrentControl();
  return control != nullptr && (control->killed.load(std::memory_order_acquire) ||
                                control->suspend_requested.load(std::memory_order_acquire));
}

bool IsThreadKilled() noexcept {
  const detail::ThreadControl* control = detail::CurrentControl();
  return control != nullptr && control->killed.load(std::memory_order_acquire);
}

void CheckPoint() {
  detail::ThreadControl* control = detail::CurrentControl();
  if (control == nullptr) return;
  // Fast path: nothing pending, no lock.
  if (!control->killed.load(std::memory_order_acquire) &&
      !control->suspend_requested.load(std::memory_order_acquire))
    return;
  // The lock is only taken once something is pending; ParkLocked rechecks under it.
  MutexLock guard(control->lock);
  detail::ParkLocked(control);
}

const std::atomic<bool>* CurrentKillMark() noexcept {
  const detail::ThreadControl* control = detail::CurrentControl();
  return control != nullptr ? &control->killed : &detail::never_killed;
}

}  // namespace kernel
