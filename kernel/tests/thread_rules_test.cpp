// The thread rule checks: a broken rule ends the program naming the rule; a kept one costs
// nothing visible. In a release build (NDEBUG) the checks are compiled away and these tests skip.
#include "kernel/thread_rules.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

#ifdef NDEBUG
// Release builds compile the checks away, so SetUp skips every test in them.
constexpr bool kChecked = false;
#else
constexpr bool kChecked = true;
#endif

class ThreadRules : public testing::Test {
 protected:
  void SetUp() override {
    if (!kChecked) GTEST_SKIP() << "thread rules are not checked in this build";
    // The threadsafe style re-executes the test binary for each death statement instead of forking
    // a process that may already run threads, and these statements start threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
};

TEST_F(ThreadRules, KeptRulesPassQuietly) {
  OU_RULE_MAIN_THREAD("on main");
  std::thread worker([] { OU_RULE_WORKER_THREAD("on a worker"); });
  worker.join();
  kernel::OneThreadAtATime guard;
  {
    OU_RULE_ONE_THREAD_AT_A_TIME(guard, "outer");
    // Nesting on one thread is allowed, because the inner scope finds its own id as the holder.
    OU_RULE_ONE_THREAD_AT_A_TIME(guard, "the same thread again");
  }
  // The first scopes have ended, so the guard is free again for a different thread.
  std::thread later([&] { OU_RULE_ONE_THREAD_AT_A_TIME(guard, "after the first left"); });
  later.join();
}

TEST_F(ThreadRules, MainThreadRuleBrokenOnAWorker) {
  // The abort happens on the worker but ends the whole child process, so the match is against that
  // child's stderr.
  EXPECT_DEATH(
      {
        std::thread worker([] { OU_RULE_MAIN_THREAD("TExample::Read"); });
        worker.join();
      },
      "thread rule broken: TExample::Read must run on the main thread");
}

TEST_F(ThreadRules, WorkerRuleBrokenOnTheMainThread) {
  EXPECT_DEATH(OU_RULE_WORKER_THREAD("TExample::CheckStop"),
               "thread rule broken: TExample::CheckStop must run on a worker thread");
}

TEST_F(ThreadRules, TwoThreadsInsideAtOnce) {
  EXPECT_DEATH(
      {
        kernel::OneThreadAtATime guard;
        std::atomic<bool> inside{false};
        std::thread holder([&] {
          OU_RULE_ONE_THREAD_AT_A_TIME(guard, "TExample::Close");
          inside = true;
          // The sleep keeps the guard held well past the main thread's entry, so the second scope
          // sees another holder and aborts before the join.
          std::this_thread::sleep_for(std::chrono::seconds(5));
        });
        while (!inside) std::this_thread::yield();
        OU_RULE_ONE_THREAD_AT_A_TIME(guard, "TExample::Close");
        holder.join();
      },
      "thread rule broken: TExample::Close must not be entered by two threads at once");
}

}  // namespace
