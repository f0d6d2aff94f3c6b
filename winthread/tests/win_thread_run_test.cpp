// Runs, waits and exceptions of the worker thread component.
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "win_thread_test_support.h"

namespace winthread_test {
namespace {

using Entries = std::vector<std::string>;

// A fresh component starts with its thread object created but still suspended, and the shared
// thread window already exists with a user count of 1. The fixture's TearDown expects that count
// to be back at 0 once the owner is destroyed.
TEST_F(WinThreadFixture, NewComponentDefaults) {
  EXPECT_TRUE(thread_->Suspended());
  EXPECT_FALSE(thread_->Executing());
  EXPECT_FALSE(thread_->Terminated());
  EXPECT_EQ(thread_->Priority(), winthread::tpNormal);
  EXPECT_TRUE(thread_->CatchExceptions());
  EXPECT_FALSE(thread_->FreeOwnerOnFinish());
  EXPECT_FALSE(thread_->WaitThread());
  EXPECT_EQ(thread_->WaitTimeout(), 0);
  EXPECT_EQ(thread_->ClassName(), "TCustomWinThread");
  EXPECT_EQ(winthread::ThreadWindowCount(), 1);
  EXPECT_TRUE(user::IsWindow(winthread::ThreadWindow()));
}

// The bool parameter is WaitThread. Both modes must leave the same log and end state; the false
// mode only has to pump messages until the finish step arrives.
class FirstExecute : public WinThreadFixture, public testing::WithParamInterface<bool> {};

TEST_P(FirstExecute, RunsOnTheSuccessorWhileTheFirstThreadEndsWithoutAHandler) {
  const bool wait = GetParam();
  SetOnExecute();
  SetOnFinish();
  thread_->SetWaitThread(wait);
  // The first thread object and its handle are captured before Execute. This lets the test show
  // that Execute installed a successor object and that the first object's thread has already
  // ended.
  const winthread::TEventWinThread* first = thread_->EventThread();
  const kernel::ThreadHandle first_handle = first->Handle();

  EXPECT_TRUE(thread_->Execute());
  EXPECT_NE(thread_->EventThread(), first);
  // Without WaitThread, Execute returns at once. The finish handler runs on the main thread, so
  // messages must be pumped for it to be delivered.
  if (!wait) {
    ASSERT_TRUE(PumpUntil([&] { return Finished(); }));
  }
  // The expected finish entry carries "[executing]", so Executing turns false only after the
  // finish handler has returned.
  ASSERT_TRUE(PumpUntil([&] { return !thread_->Executing(); }));
  EXPECT_EQ(log_.Entries(), (Entries{"execute@worker", "finish@main[executing]"}));
  EXPECT_FALSE(thread_->Suspended());

  // The first thread object's thread was started by the renewal only to end at once.
  EXPECT_EQ(kernel::WaitForSingleObject(first_handle, 0), kernel::kWaitObject0);
  // The first handle's thread id differs from the id recorded by OnExecute, proving the run took
  // place on the successor's thread.
  EXPECT_NE(kernel::GetThreadId(first_handle), worker_id_.load());
  EXPECT_NE(worker_id_.load(), kernel::MainThreadId());
}

// testing::Bool() yields two instances, one with WaitThread false and one with it true.
INSTANTIATE_TEST_SUITE_P(WaitThread, FirstExecute, testing::Bool());

// The three exception routes, each with CatchExceptions on and off.
enum class Raiser { kOnExecute, kOnFinish, kSyncProcedure, kOnExceptionThroughSync };

// `expected` is the complete log the fixture's handlers must leave, in order.
struct ExceptionCase {
  Raiser raiser;
  bool catch_exceptions;
  Entries expected;
};

class ExceptionRoutes : public WinThreadFixture,
                        public testing::WithParamInterface<ExceptionCase> {};

// WaitThread is on, so Execute returns only after the run and its finish step, and the log can be
// compared right after it.
TEST_P(ExceptionRoutes, ReachTheHandlersTheyShould) {
  const ExceptionCase& c = GetParam();
  thread_->SetCatchExceptions(c.catch_exceptions);
  thread_->SetWaitThread(true);
  auto boom = [] { throw std::runtime_error("boom"); };
  // Every case installs a logging OnException handler, but only kOnExceptionThroughSync gives it a
  // throwing body. OnFinish follows the same pattern for kOnFinish.
  SetOnException(c.raiser == Raiser::kOnExceptionThroughSync ? std::function<void()>(boom)
                                                             : std::function<void()>());
  SetOnFinish(c.raiser == Raiser::kOnFinish ? std::function<void()>(boom)
                                            : std::function<void()>());
  SetOnExecute([&] {
    switch (c.raiser) {
      case Raiser::kOnExecute:
        boom();
        break;
      case Raiser::kOnFinish:
        break;
      case Raiser::kSyncProcedure:
      case Raiser::kOnExceptionThroughSync:
        try {
          if (c.raiser == Raiser::kSyncProcedure) {
            // The synchronised procedure throws on the main thread. With CatchExceptions on, the
            // worker sees a normal return and no exception entry is logged. With it off, the
            // exception comes back to the worker as "sync raised".
            thread_->Synchronize(TThreadMethod(boom));
          } else {
            // This calls the OnException handler through Synchronize, so its throwing body runs on
            // the main thread. With catching on, the handler's entry precedes "sync returned".
            thread_->Synchronize(TThreadMethod([this] { thread_->OnException()(thread_); }));
          }
          log_.Add("sync returned");
        } catch (const std::runtime_error&) {
          log_.Add("sync raised");
        }
        break;
    }
  });
  EXPECT_TRUE(thread_->Execute());
  EXPECT_EQ(log_.Entries(), c.expected);
  EXPECT_FALSE(thread_->Executing());
}

// With catching off, an exception in OnExecute is never logged by OnException, yet finish still
// runs. With catching on, an exception in OnFinish is logged after finish.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExceptionRoutes,
    testing::Values(
        ExceptionCase{Raiser::kOnExecute,
                      true,
                      {"execute@worker", "exception@main[executing]", "finish@main[executing]"}},
        ExceptionCase{Raiser::kOnExecute, false, {"execute@worker", "finish@main[executing]"}},
        ExceptionCase{Raiser::kOnFinish,
                      true,
                      {"execute@worker", "finish@main[executing]", "exception@main[executing]"}},
        ExceptionCase{Raiser::kOnFinish, false, {"execute@worker", "finish@main[executing]"}},
        ExceptionCase{Raiser::kSyncProcedure,
                      true,
                      {"execute@worker", "sync returned", "finish@main[executing]"}},
        ExceptionCase{Raiser::kSyncProcedure,
                      false,
                      {"execute@worker", "sync raised", "finish@main[executing]"}},
        ExceptionCase{Raiser::kOnExceptionThroughSync,
                      true,
                      {"execute@worker", "exception@main[executing]", "sync returned",
                       "finish@main[executing]"}}));

// Execute with WaitThread: the wait, its limit and OnWaitTimeoutExpired.
enum class Handler { kNone, kLeavesTrue, kSetsFalse };

// A run whose synchronised calls come closer together than the limit never times out. In the last
// case, 8 calls 30 ms apart take about 240 ms, well past the 150 ms limit, yet no timeout event is
// expected.
struct WaitCase {
  const char* name;
  std::int32_t limit_ms;
  int sync_calls;      // the run makes this many synchronised calls...
  int sync_period_ms;  // ...this far apart, then ends; 0 calls: it blocks until released
  Handler handler;
  bool expected_result;
  bool expect_timeout_event;
};

class WaitModes : public WinThreadFixture, public testing::WithParamInterface<WaitCase> {};

TEST_P(WaitModes, WaitEndsAsItShould) {
  const WaitCase& c = GetParam();
  std::atomic<int> synced{0};
  SetOnExecute([&] {
    // With zero calls the worker sends no messages, so only the limit, or release_, can end the
    // wait.
    if (c.sync_calls == 0) {
      BlockUntilReleased();
      return;
    }
    for (int i = 0; i < c.sync_calls; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(c.sync_period_ms));
      // `synced` is incremented on the main thread by each delivered call. When no timeout occurs,
      // all c.sync_calls of them must have arrived.
      thread_->Synchronize(TThreadMethod([&] { synced++; }));
    }
  });
  SetOnFinish();
  int timeout_events = 0;
  if (c.handler != Handler::kNone) {
    // The handler must run on the main thread with terminate_thread preset to true. kSetsFalse
    // clears it, which per the cases lets the run go on and makes Execute return true.
    thread_->OnWaitTimeoutExpired =
        winthread::TWinThreadWaitTimeoutExpired([&](vcl::TObject* sender, bool& terminate_thread) {
          EXPECT_EQ(sender, thread_);
          EXPECT_TRUE(terminate_thread);
          EXPECT_TRUE(OnMainThread());
          ++timeout_events;
          if (c.handler == Handler::kSetsFalse) terminate_thread = false;
        });
  }
  thread_->SetWaitThread(true);
  thread_->SetWaitTimeout(c.limit_ms);
  const auto start = std::chrono::steady_clock::now();
  const bool result = thread_->Execute();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(result, c.expected_result);
  if (c.expect_timeout_event) {
    // One millisecond of slack is allowed: a 100 ms limit requires at least 99 ms to have elapsed.
    EXPECT_GE(elapsed, std::chrono::milliseconds(c.limit_ms - 1));
    if (c.handler != Handler::kNone) {
      EXPECT_EQ(timeout_events, 1);
    }
  } else {
    EXPECT_EQ(timeout_events, 0);
    EXPECT_EQ(synced, c.sync_calls);
  }
  // A false result means the run was ended forcibly. The component holds a fresh suspended object,
  // and no finish step arrives even after 20 ms of pumping.
  if (!c.expected_result) {
    // Ended forcibly: a fresh thread object, no finish step ever.
    EXPECT_TRUE(thread_->Suspended());
    EXPECT_FALSE(thread_->Executing());
    PumpFor(20ms);
    EXPECT_FALSE(Finished());
  } else {
    if (c.handler == Handler::kSetsFalse) {
      EXPECT_TRUE(thread_->Executing());  // the run goes on
    }
    // This frees a worker still blocked in BlockUntilReleased, as in kSetsFalse, so that its run
    // and finish step can complete.
    release_ = true;
    EXPECT_TRUE(PumpUntil([&] { return Finished() && !thread_->Executing(); }));
  }
}

// The last argument names each instance from WaitCase::name.
INSTANTIATE_TEST_SUITE_P(
    Cases, WaitModes,
    testing::Values(
        WaitCase{"NoLimit", 0, 3, 5, Handler::kNone, true, false},
        WaitCase{"LimitNoHandler", 100, 0, 0, Handler::kNone, false, true},
        WaitCase{"LimitHandlerLeavesTrue", 100, 0, 0, Handler::kLeavesTrue, false, true},
        WaitCase{"LimitHandlerSetsFalse", 100, 0, 0, Handler::kSetsFalse, true, true},
        WaitCase{"EveryMessageRestartsTheLimit", 150, 8, 30, Handler::kLeavesTrue, true, false}),
    [](const testing::TestParamInfo<WaitCase>& info) { return info.param.name; });

TEST_F(WinThreadFixture, ExecuteDuringARunEndsItWithoutFinishAndKeepsPriorityAndHandlers) {
  std::atomic<int> runs{0};
  SetOnExecute([&] {
    if (++runs == 1) BlockUntilReleased();
  });
  SetOnFinish();
  // The priority is set before the first run. The thread object installed by the second Execute
  // must carry it as kThreadPriorityBelowNormal.
  thread_->SetPriority(winthread::tpLower);
  EXPECT_TRUE(thread_->Execute());
  ASSERT_TRUE(PumpUntil([&] { return runs == 1; }));
  const kernel::ThreadHandle first_run = thread_->EventThread()->Handle();
  const std::uint32_t first_worker = worker_id_;

  thread_->SetWaitThread(true);
  // Calling Execute while the first run is blocked ends that run without a finish step. OnExecute
  // then runs again on a different worker thread.
  EXPECT_TRUE(thread_->Execute());
  // `code` starts at 1, so the check for 0 shows GetExitCodeThread actually wrote the first
  // thread's exit code.
  std::uint32_t code = 1;
  EXPECT_EQ(kernel::WaitForSingleObject(first_run, 0), kernel::kWaitObject0);
  EXPECT_TRUE(kernel::GetExitCodeThread(first_run, &code));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(runs, 2);
  EXPECT_NE(worker_id_.load(), first_worker);
  EXPECT_EQ(log_.Entries(),
            (Entries{"execute@worker", "execute@worker", "finish@main[executing]"}));
  EXPECT_EQ(thread_->Priority(), winthread::tpLower);
  EXPECT_EQ(kernel::GetThreadPriority(thread_->EventThread()->Handle()),
            kernel::kThreadPriorityBelowNormal);
}

TEST_F(WinThreadFixture, TerminateFalseOnlyRequestsAStop) {
  std::atomic<bool> saw_stop{false};
  SetOnExecute([&] {
    while (!thread_->Terminated()) std::this_thread::sleep_for(1ms);
    saw_stop = true;
  });
  SetOnFinish();
  thread_->Execute();
  ASSERT_TRUE(PumpUntil([&] { return log_.Count("execute@worker") == 1; }));
  EXPECT_FALSE(thread_->Terminated());
  // Terminate(false) only raises the Terminated flag. The worker's loop sees it and returns
  // normally, so the finish step still runs.
  thread_->Terminate(false);
  EXPECT_TRUE(thread_->Terminated());
  ASSERT_TRUE(PumpUntil([&] { return Finished() && !thread_->Executing(); }));
  EXPECT_TRUE(saw_stop);
  // Terminated stays set after the run ends. Only the next Execute clears it, here with OnExecute
  // emptied so that run does nothing.
  EXPECT_TRUE(thread_->Terminated());  // until the next Execute
  thread_->SetOnExecute({});
  thread_->Execute();
  EXPECT_FALSE(thread_->Terminated());
}

TEST_F(WinThreadFixture, TerminateTrueFromOnExecuteEndsTheWorkerThere) {
  std::atomic<int> runs{0};
  SetOnExecute([&] {
    if (++runs > 1) return;
    // Terminate(true) called on the worker ends that thread inside the call. The next log line
    // never appears and no finish step follows.
    thread_->Terminate(true);
    log_.Add("after Terminate(true)");
  });
  SetOnFinish();
  thread_->SetWaitThread(true);
  EXPECT_TRUE(thread_->Execute());
  const winthread::TEventWinThread* killed = thread_->EventThread();
  EXPECT_EQ(log_.Entries(), (Entries{"execute@worker"}));
  EXPECT_TRUE(thread_->Executing());  // the object of the ended run goes on reporting it
  EXPECT_FALSE(thread_->Terminated());
  EXPECT_EQ(kernel::WaitForSingleObject(killed->Handle(), 0), kernel::kWaitObject0);

  // The next Execute replaces the ended object and completes normally, finish step included.
  EXPECT_TRUE(thread_->Execute());  // proceeds normally
  EXPECT_NE(thread_->EventThread(), killed);
  EXPECT_EQ(log_.Entries(),
            (Entries{"execute@worker", "execute@worker", "finish@main[executing]"}));
  EXPECT_FALSE(thread_->Executing());
}

// The main thread ends a run and installs a successor while the old worker still computes (it
// unwinds only at its next interruption point); the old worker then ends itself. It must end its
// own thread there and leave the successor alone, not renew the successor on the worker thread.
TEST_F(WinThreadFixture, AWorkerThatEndsItselfLeavesTheSuccessorAlone) {
  std::atomic<int> runs{0};
  std::atomic<bool> computing{false};
  std::atomic<bool> go{false};
  SetOnExecute([&] {
    if (++runs > 1) return;
    computing = true;
    // No interruption point in here: a forced end takes hold only at Terminate below.
    while (!go.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    thread_->Terminate(true);
    log_.Add("after Terminate(true)");
  });
  SetOnFinish();
  ASSERT_TRUE(thread_->Execute());
  // WaitUntil does not pump messages, which is enough here because the worker makes no
  // synchronised call while computing.
  ASSERT_TRUE(WaitUntil([&] { return computing.load(); }));
  // Lets the old worker reach its Terminate(true) while the next Execute waits for it to end.
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    go = true;
  });
  thread_->SetWaitThread(true);
  // This Execute waits for the old worker, which meanwhile reaches Terminate(true). Its later log
  // line never appears, and only the second run's finish is logged.
  EXPECT_TRUE(thread_->Execute());
  releaser.join();
  EXPECT_EQ(runs.load(), 2);
  EXPECT_EQ(log_.Count("after Terminate(true)"), 0);
  EXPECT_EQ(log_.Entries(),
            (Entries{"execute@worker", "execute@worker", "finish@main[executing]"}));
  EXPECT_FALSE(thread_->Executing());
}

TEST_F(WinThreadFixture, ASynchronisedProcedureThatEndsTheRunAtOnce) {
  // As a stop button handled inside a progress event would: the worker is killed while its own
  // synchronised call runs.
  SetOnExecute([&] {
    // Terminate(true) runs on the main thread inside the worker's own synchronised call. The
    // worker never returns from Synchronize, yet Execute with WaitThread still returns true.
    thread_->Synchronize(TThreadMethod([&] {
      thread_->Terminate(true);
      log_.Add("ended the run");
    }));
    log_.Add("after the synchronised call");
  });
  SetOnFinish();
  thread_->SetWaitThread(true);
  EXPECT_TRUE(thread_->Execute());
  EXPECT_EQ(log_.Entries(), (Entries{"execute@worker", "ended the run"}));
  EXPECT_TRUE(thread_->Suspended());  // a fresh thread object
  EXPECT_FALSE(thread_->Executing());
}

TEST_F(WinThreadFixture, OnFinishMayStartTheNextRun) {
  std::atomic<int> runs{0};
  SetOnExecute([&] { log_.Add("run " + std::to_string(++runs)); });
  // The first run's finish handler calls Execute again. Because WaitThread is on, run 2 and its
  // finish complete inside that nested call, and the log holds both runs in order.
  SetOnFinish([&] {
    if (runs == 1) {
      EXPECT_TRUE(thread_->Execute());  // renews the object running this very handler
    }
  });
  thread_->SetWaitThread(true);
  EXPECT_TRUE(thread_->Execute());
  EXPECT_EQ(log_.Entries(), (Entries{"execute@worker", "run 1", "finish@main[executing]",
                                     "execute@worker", "run 2", "finish@main[executing]"}));
  EXPECT_FALSE(thread_->Executing());
}

TEST_F(WinThreadFixture, SynchronizeOnTheMainThreadRunsDirectly) {
  int ran = 0;
  // On the main thread, Synchronize calls the procedure directly, so `ran` is already 1
  // afterwards.
  thread_->Synchronize(TThreadMethod([&] { ++ran; }));
  EXPECT_EQ(ran, 1);
  // With catching off, the exception reaches the caller. With catching on, it is kept on the
  // thread object, where SyncException reports it.
  thread_->SetCatchExceptions(false);
  EXPECT_THROW(thread_->Synchronize(TThreadMethod([] { throw std::logic_error("x"); })),
               std::logic_error);
  thread_->SetCatchExceptions(true);
  thread_->Synchronize(TThreadMethod([] { throw std::logic_error("x"); }));
  EXPECT_TRUE(thread_->EventThread()->SyncException() != nullptr);
}

}  // namespace
}  // namespace winthread_test
