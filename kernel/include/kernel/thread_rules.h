// The thread rules that public headers state, checked where they are stated:
//
//   void TCustomWinHTTP::Read(...) { OU_RULE_MAIN_THREAD("TCustomWinHTTP::Read"); ... }
//   void TCustomWinHTTP::CheckStop() { OU_RULE_WORKER_THREAD("TCustomWinHTTP::CheckStop"); ... }
//   void CloseHandles() { OU_RULE_ONE_THREAD_AT_A_TIME(close_guard_, "CloseHandles"); ... }
//
// "Main thread" is the thread that runs main() (kernel::MainThreadId); "worker thread" is any
// other. OneThreadAtATime marks code that two threads must never be inside at once (one thread
// may enter it again while inside: a handler that calls back in is not a second thread).
//
// With NDEBUG (the release build) every check compiles to nothing and OneThreadAtATime is an empty
// member. Otherwise (debug, asan, tsan) a broken rule writes "thread rule broken: <what> ..." with
// the threads involved to standard error and aborts, so a test that breaks one fails at once,
// naming the rule.
//
// Threads: the checks run on the thread they check; nothing here blocks, allocates or throws.
#pragma once

#include <atomic>
#include <cstdint>

namespace kernel {

namespace detail {
[[noreturn]] void ThreadRuleBroken(const char* what, const char* rule,
                                   std::uint32_t other_thread) noexcept;
void CheckMainThread(const char* what) noexcept;
void CheckWorkerThread(const char* what) noexcept;
}  // namespace detail

#ifdef NDEBUG

class OneThreadAtATime {
 public:
  class Scope {
   public:
    Scope(OneThreadAtATime&, const char*) noexcept {}
  };
};

#define OU_RULE_MAIN_THREAD(what) static_cast<void>(0)
#define OU_RULE_WORKER_THREAD(what) static_cast<void>(0)
#define OU_RULE_ONE_THREAD_AT_A_TIME(guard, what) static_cast<void>(guard)

#else

class OneThreadAtATime {
 public:
  // Holds the section for the calling thread from construction to destruction.
  class Scope {
   public:
    Scope(OneThreadAtATime& guard, const char* what) noexcept;
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    OneThreadAtATime& guard_;
    bool outermost_;
  };

 private:
  std::atomic<std::uint32_t> holder_{0};  // thread id inside the section, 0 for none
};

#define OU_RULE_MAIN_THREAD(what) ::kernel::detail::CheckMainThread(what)
#define OU_RULE_WORKER_THREAD(what) ::kernel::detail::CheckWorkerThread(what)
#define OU_RULE_CONCAT_(a, b) a##b
#define OU_RULE_CONCAT(a, b) OU_RULE_CONCAT_(a, b)
#define OU_RULE_ONE_THREAD_AT_A_TIME(guard, what) \
  ::kernel::OneThreadAtATime::Scope OU_RULE_CONCAT(ou_rule_scope_, __LINE__)(guard, what)

#endif

}  // namespace kernel
