// Private to the kernel layer: the per-thread control block behind interrupt.h and thread.h.
//
// One block exists per thread started through kernel/thread.h. It is shared (std::shared_ptr) by
// every ThreadHandle of the thread and by the running thread itself, so it outlives both the last
// handle and the thread. The fields marked so are guarded by `lock`; the others are fixed before
// the thread starts, atomics, or as their comments say.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "kernel/interrupt.h"
#include "kernel/mutex.h"
#include "kernel/thread.h"

namespace kernel::detail {

struct ThreadControl {
  ThreadControl(ThreadProc thread_proc, void* thread_parameter, std::int32_t initial_suspend_count)
      : suspend_count(initial_suspend_count), proc(thread_proc), parameter(thread_parameter) {}
  ~ThreadControl();
  ThreadControl(const ThreadControl&) = delete;
  ThreadControl& operator=(const ThreadControl&) = delete;

  Mutex lock;
  CondVar resumed;  // a parked thread waits here for Resume or Kill
  CondVar changed;  // Suspend and GetThreadId wait here for the thread's progress

  // Read without the lock by InterruptPending; written under the lock.
  std::atomic<bool> killed{false};
  std::atomic<bool> suspend_requested{false};  // suspend_count > 0 while the thread has started

  // The waker of the thread's current interruptible wait; nullptr when it is not in one.
  InterruptibleWait::Waker wake OU_GUARDED_BY(lock) = nullptr;
  void* wake_context OU_GUARDED_BY(lock) = nullptr;

  std::int32_t suspend_count OU_GUARDED_BY(lock);
  // Waiting at its start or at a CheckPoint: runs none of our code.
  bool parked OU_GUARDED_BY(lock) = false;
  // The procedure has finished (or the thread was killed and has unwound).
  bool ended OU_GUARDED_BY(lock) = false;
  std::uint32_t exit_code OU_GUARDED_BY(lock) = kStillActive;
  std::uint32_t kill_code OU_GUARDED_BY(lock) = 0;
  // As last set; applied to the Linux thread best-effort.
  std::int32_t priority OU_GUARDED_BY(lock) = 0;
  pid_t tid OU_GUARDED_BY(lock) = 0;         // 0 until the thread has started running
  std::uint32_t id OU_GUARDED_BY(lock) = 0;  // our thread id (the Linux tid), 0 until known

  const ThreadProc proc;
  void* const parameter;
  // The running thread's own reference: set before the thread is created (pthread_create orders
  // it), taken by the thread at its start under `lock`.
  std::shared_ptr<ThreadControl> self;

  int end_fd = -1;  // eventfd, readable once `ended` (for polling waits); set before the start
  // eventfd written on kill/suspend; created by the thread on first use. Written under `lock`;
  // the thread itself, its only writer, reads it without.
  int interrupt_fd = -1;

  // Marks the thread killed and wakes it from whatever wait it is in. Any thread.
  void Kill(std::uint32_t code) noexcept OU_EXCLUDES(lock);
  // Calls the registered waker, if any, and wakes a parked thread.
  void WakeLocked() noexcept OU_REQUIRES(lock);
  // True while the thread runs none of our code: parked, inside an interruptible wait, or ended.
  bool StoppedLocked() const noexcept OU_REQUIRES(lock) {
    return parked || ended || wake != nullptr;
  }
};

// The control block of the calling thread; nullptr on threads the kernel layer did not start.
ThreadControl* CurrentControl() noexcept;
void SetCurrentControl(ThreadControl* control) noexcept;

// Parks the calling thread, which holds control->lock (and holds it again on return), until it is
// neither suspended nor killed; throws ThreadKilled when it was killed.
void ParkLocked(ThreadControl* control) OU_REQUIRES(control->lock);

}  // namespace kernel::detail
