/*
 * Enforces thread rules by printing the broken rule, with the calling and main thread ids, to
 * stderr and then aborting. CheckMainThread and CheckWorkerThread compare GetCurrentThreadId with
 * MainThreadId. In debug builds, OneThreadAtATime::Scope claims the guard's holder atomic with the
 * caller's id, and only the outermost scope releases it. The same thread may therefore nest, but a
 * second thread that enters while the guard is held aborts.
 */
#include "kernel/thread_rules.h"

#include <cstdio>
#include <cstdlib>

#include "kernel/thread.h"

namespace kernel::detail {

void ThreadRuleBroken(const char* what, const char* rule, std::uint32_t other_thread) noexcept {
  std::fprintf(stderr, "thread rule broken: %s %s (called on thread %u, main thread %u", what, rule,
               GetCurrentThreadId(), MainThreadId());
  if (other_thread != 0) std::fprintf(stderr, ", already inside on thread %u", other_thread);
  std::fprintf(stderr, ")\n");
  std::abort();
}

void CheckMainThread(const char* what) noexcept {
  if (GetCurrentThreadId() != MainThreadId())
    ThreadRuleBroken(what, "must run on the main thread", 0);
}

void CheckWorkerThread(const char* what) noexcept {
  if (GetCurrentThreadId() == MainThreadId())
    ThreadRuleBroken(what, "must run on a worker thread, not the main thread", 0);
}

}  // namespace kernel::detail

#ifndef NDEBUG

namespace kernel {

OneThreadAtATime::Scope::Scope(OneThreadAtATime& guard, const char* what) noexcept : guard_(guard) {
  const std::uint32_t self = GetCurrentThreadId();
  std::uint32_t expected = 0;
  // A holder of 0 means free. The acquire on success pairs with the release store in the
  // destructor, so the previous holder's writes are visible to the new one.
  if (guard_.holder_.compare_exchange_strong(expected, self, std::memory_order_acquire)) {
    outermost_ = true;
  } else if (expected == self) {
    outermost_ = false;  // the same thread again (a handler that calls back in)
  } else {
    detail::ThreadRuleBroken(what, "must not be entered by two threads at once", expected);
  }
}

OneThreadAtATime::Scope::~Scope() {
  // Inner scopes leave the holder set; only the scope that claimed the guard clears it.
  if (outermost_) guard_.holder_.store(0, std::memory_order_release);
}

}  // namespace kernel

#endif
