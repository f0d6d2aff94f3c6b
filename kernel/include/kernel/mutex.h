// Locks the compiler checks. Mutex is a std::mutex that Clang's thread-safety analysis knows as a
// capability, MutexLock holds one for a scope, CondVar waits with one held. Mark what a Mutex
// guards with OU_GUARDED_BY and what needs it held with OU_REQUIRES (kernel/thread_annotations.h):
// a Clang build (-Wthread-safety -Werror) then rejects any access made without it.
//
// Ownership: each object owns only the standard object inside it. Threads: any, as the standard
// types. Failures: as std::mutex and std::condition_variable, whose lock can throw
// std::system_error when the system refuses (deadlock detected, out of resources); nothing else
// fails.
#pragma once

#include <condition_variable>
#include <mutex>
#include <type_traits>

#include "kernel/spin_then_block.h"
#include "kernel/thread_annotations.h"

namespace kernel {

// A non-recursive mutex. Constant-initialised and destroyed as std::mutex is, so a global one is
// usable from static initialisers and destructors. lock/unlock/try_lock have the standard names,
// so std::scoped_lock and std::condition_variable_any accept it; prefer MutexLock and CondVar.
class OU_CAPABILITY("mutex") Mutex {
 public:
  constexpr Mutex() noexcept = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  // Blocks until the calling thread holds it; the caller must not hold it already. A mutex that
  // is held is first retried for a moment (about a microsecond) before the thread sleeps: our
  // locks are held for a few instructions, and a thread put to sleep for one costs both sides a
  // system call (the holder's wake-up) and the sleeper tens of microseconds.
  void lock() OU_ACQUIRE() {
    for (int attempt = 0; attempt < kSpinAttempts; ++attempt) {
      if (mutex_.try_lock()) return;
      for (int i = 0; i < 4; ++i) CpuRelax();
    }
    mutex_.lock();
  }
  // The caller holds it. Does not fail.
  void unlock() OU_RELEASE() { mutex_.unlock(); }
  // Takes it when it is free, without blocking; true when taken.
  bool try_lock() OU_TRY_ACQUIRE(true) { return mutex_.try_lock(); }

 private:
  friend class CondVar;
  static constexpr int kSpinAttempts = 32;
  std::mutex mutex_;
};
static_assert(std::is_trivially_destructible_v<Mutex> ==
              std::is_trivially_destructible_v<std::mutex>);

// Holds `mutex` from construction to destruction; Unlock and Lock let go of it and take it again
// within the scope. Used on one thread; not copyable.
class OU_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) OU_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() OU_RELEASE() {
    if (held_) mutex_.unlock();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  // Lets go of the mutex before the scope ends; the caller holds it through this object.
  void Unlock() OU_RELEASE() {
    held_ = false;
    mutex_.unlock();
  }
  // Takes it again after Unlock.
  void Lock() OU_ACQUIRE() {
    mutex_.lock();
    held_ = true;
  }

 private:
  Mutex& mutex_;
  bool held_ = true;
};

// A condition variable for Mutex. Wait returns after a notification or spuriously: callers wait
// in a loop on their condition, which they read with the mutex held (the analysis checks that).
// Not copyable; must not be destroyed while a thread waits on it.
class CondVar {
 public:
  CondVar() = default;
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;

  // Lets go of `mutex`, which the caller holds, blocks until woken and takes it again before it
  // returns. Does not throw.
  void Wait(Mutex& mutex) noexcept OU_REQUIRES(mutex) {
    std::unique_lock<std::mutex> lock(mutex.mutex_, std::adopt_lock);
    condition_.wait(lock);
    lock.release();  // still held: the caller's lock owns it
  }
  // Wakes one / every waiting thread. With or without the mutex held.
  void NotifyOne() noexcept { condition_.notify_one(); }
  void NotifyAll() noexcept { condition_.notify_all(); }

 private:
  std::condition_variable condition_;
};

}  // namespace kernel
