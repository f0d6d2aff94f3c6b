// Transfer control: FinishTransfer's outcomes, Read (refused while reading, waiting), Abort both
// ways, the wait limit, exceptions, a new transfer from OnDone, and destruction during a run.
// The runs are test bodies that leave a transfer state behind, as the transfer procedure does.
#include <chrono>
#include <stdexcept>
#include <thread>

#include "transfer_test_support.h"

namespace transfer_test {
namespace {

using winhttp::TWinHTTPErrorEvent;
using winhttp::TWinHTTPProgressEvent;

// ---- FinishTransfer's outcome table

enum class Sink { kNone, kMemory, kFile };
enum class FileAfter { kNoFile, kComplete, kIncomplete, kDeleted };

struct Outcome {
  const char* name;
  bool continue_download;
  bool succeeded;
  int status;
  bool upload_sent;
  Sink sink;
  Events events;
  FileAfter file;
};

void PrintTo(const Outcome& o, std::ostream* os) {
  *os << o.name;
}

class OutcomeTest : public TransferFixture, public testing::WithParamInterface<Outcome> {};

TEST_P(OutcomeTest, EndEventsFollowTheStateTheRunLeft) {
  const Outcome& o = GetParam();
  // The body captures the row by value and runs on the worker through TestHTTP::Run; it only sets
  // the transfer state that FinishTransfer then reads to choose the end events.
  http_->body = [o](TestHTTP& h) {
    h.ContinueDownload = o.continue_download;
    h.Succeeded = o.succeeded;
    h.HttpStatus = o.status;
    h.UploadSent = o.upload_sent;
    h.ContentType = "text/plain";
    // DataLength and BytesTransferred both match the five bytes of "hello", which is why a
    // cut-short row logs "5 5" in OnConnLost.
    h.DataLength = 5;
    h.BytesTransferred = 5;
    // The transfer frees its buffer before it can end without a stream, and FinishTransfer does
    // not release that outcome: only the other outcomes get a buffer to release.
    if (o.sink != Sink::kNone || !o.succeeded || !o.continue_download)
      h.TransferBuffer = std::make_unique<std::uint8_t[]>(16);
    if (o.sink == Sink::kMemory) h.MemorySink("hello");
    if (o.sink == Sink::kFile) h.FileSink("hello");
  };
  // Read(true) waits for the run and its end, so every expected event is already in the log when
  // it returns.
  ASSERT_TRUE(http_->Read(true));
  EXPECT_EQ(Logged(), o.events);
  // Whatever the outcome, the end has to release all of the transfer state: no busy worker,
  // Reading cleared, no stream, no buffer, and the output file closed.
  EXPECT_FALSE(http_->Busy());
  EXPECT_FALSE(http_->Reading.load());
  EXPECT_EQ(http_->DataStream, nullptr);
  EXPECT_EQ(http_->TransferBuffer, nullptr);
  EXPECT_FALSE(http_->OutputFileOpen);
  switch (o.file) {
    case FileAfter::kNoFile:
    case FileAfter::kDeleted:
      EXPECT_EQ(FileAttributes(), kernel::INVALID_FILE_ATTRIBUTES);
      break;
    case FileAfter::kComplete:
      EXPECT_EQ(FileAttributes(), 0x20u);  // [atrArchive]
      EXPECT_EQ(testsupport::ReadFile(http_->OutputFileName), "hello");
      break;
    case FileAfter::kIncomplete:
      EXPECT_EQ(FileAttributes(), 0x120u);  // [atrArchive, atrTemporary]
      EXPECT_EQ(testsupport::ReadFile(http_->OutputFileName), "hello");
      break;
  }
  // Released: the next Read is accepted.
  log_.Clear();
  // With no body the run leaves the state untouched, and ContinueDownload false selects the
  // interrupted outcome. A single OnDoneInterrupted therefore proves the Read was accepted and the
  // transfer was released.
  http_->body = nullptr;
  http_->ContinueDownload = false;
  EXPECT_TRUE(http_->Read(true));
  EXPECT_EQ(Logged(), Events{"OnDoneInterrupted"});
}

// The name lambda turns each row's name into the test name, so every name has to stay a plain
// identifier and be unique.
INSTANTIATE_TEST_SUITE_P(
    FinishTransfer, OutcomeTest,
    testing::Values(Outcome{"HeaderEventStopped",
                            false,
                            true,
                            200,
                            false,
                            Sink::kMemory,
                            {"OnDoneInterrupted"},
                            FileAfter::kNoFile},
                    Outcome{"HeaderEventStoppedOutputFile",
                            false,
                            true,
                            200,
                            false,
                            Sink::kFile,
                            {"OnDoneInterrupted"},
                            FileAfter::kIncomplete},
                    Outcome{"SucceededWithoutStream",
                            true,
                            true,
                            200,
                            false,
                            Sink::kNone,
                            {"OnAnyError", "OnOutputFileError"},
                            FileAfter::kNoFile},
                    Outcome{"SucceededIntoMemory",
                            true,
                            true,
                            200,
                            false,
                            Sink::kMemory,
                            {"OnDone text/plain 5 memory 'hello'"},
                            FileAfter::kNoFile},
                    Outcome{"SucceededIntoOutputFile",
                            true,
                            true,
                            200,
                            false,
                            Sink::kFile,
                            {"OnDone text/plain 5 none"},
                            FileAfter::kComplete},
                    Outcome{"CutShortIntoOutputFile",
                            true,
                            false,
                            200,
                            false,
                            Sink::kFile,
                            {"OnConnLost text/plain 5 5 file 'hello'", "OnAnyError"},
                            FileAfter::kIncomplete},
                    Outcome{"PartialCutShortIntoMemory",
                            true,
                            false,
                            206,
                            false,
                            Sink::kMemory,
                            {"OnConnLost text/plain 5 5 memory 'hello'", "OnAnyError"},
                            FileAfter::kNoFile},
                    Outcome{"NoStatusAfterUpload",
                            true,
                            false,
                            -1,
                            true,
                            Sink::kNone,
                            {"OnUploadCGITimeoutFailed", "OnAnyError"},
                            FileAfter::kNoFile},
                    Outcome{"NoStatus",
                            true,
                            false,
                            -1,
                            false,
                            Sink::kNone,
                            {"OnHostUnreachable", "OnAnyError"},
                            FileAfter::kNoFile},
                    Outcome{"ErrorPageInMemory",
                            true,
                            false,
                            404,
                            false,
                            Sink::kMemory,
                            {"OnHTTPError 404 memory 'hello'", "OnAnyError"},
                            FileAfter::kNoFile},
                    Outcome{"ErrorStatusDeletesTheOutputFile",
                            true,
                            false,
                            500,
                            false,
                            Sink::kFile,
                            {"OnHTTPError 500 file 'hello'", "OnAnyError"},
                            FileAfter::kDeleted},
                    Outcome{"ErrorStatusWithoutStream",
                            true,
                            false,
                            401,
                            false,
                            Sink::kNone,
                            {"OnHTTPError 401 none", "OnAnyError"},
                            FileAfter::kNoFile}),
    [](const testing::TestParamInfo<Outcome>& info) { return std::string(info.param.name); });

using TransferTest = TransferFixture;

// A resumed download starting at 5000 with DataLength 3000 and 1000 bytes read: OnProgress reports
// 5000+3000=8000 and 5000+1000=6000, and OnDone reports 6000. OnConnLost, by contrast, passes the
// raw 3000 and 1000.
TEST_F(TransferTest, ResumedTransferArgumentsCountFromWhereTheyShould) {
  struct Case {
    bool succeeded;
    Events events;
  };
  for (const Case& c : {
           // The content type is left empty, which puts two spaces after the event name in these
           // entries.
           Case{false, {"OnProgress 8000 6000", "OnConnLost  3000 1000 memory ''", "OnAnyError"}},
           Case{true, {"OnProgress 8000 6000", "OnDone  6000 memory ''"}},
       }) {
    log_.Clear();
    http_->body = [c](TestHTTP& h) {
      h.ContinueDownload = true;
      h.HttpStatus = 206;
      h.DataLength = 3000;
      h.BytesTransferred = 1000;
      h.MemorySink("");
      h.Progress();
      // Succeeded is set only after Progress, so the progress event arrives while the run is still
      // under way, and the end chosen depends on this case's value.
      h.Succeeded = c.succeeded;
    };
    ASSERT_TRUE(http_->Read(5000, 0, true));
    EXPECT_EQ(Logged(), c.events);
  }
}

// The held run keeps the first transfer open, so both kinds of Read arrive while it is in
// progress.
TEST_F(TransferTest, ASecondReadDuringATransferIsRefusedAndChangesNothing) {
  std::atomic<bool> release{false};
  http_->body = [&release](TestHTTP& h) {
    TestHTTP::Hold(release);
    h.ContinueDownload = true;
    h.Succeeded = true;
    h.MemorySink("x");
  };
  ASSERT_TRUE(http_->Read(10, 20, false));
  // Right after an accepted Read, either flag may be the one already set, so only their union is
  // checked.
  EXPECT_TRUE(http_->Busy() || http_->Reading.load());
  EXPECT_FALSE(http_->Read(30, 40, false));
  EXPECT_FALSE(http_->Read(true));
  // The refused Read(30, 40) must not overwrite the positions stored by the accepted one.
  EXPECT_EQ(http_->StartPosition, 10u);
  EXPECT_EQ(http_->EndPosition, 20u);
  release = true;
  ASSERT_TRUE(PumpUntil([&] { return !Logged().empty() && !http_->Busy(); }));
  // No bytes are counted, so OnDone's 10 comes only from StartPosition.
  EXPECT_EQ(Logged(), Events{"OnDone  10 memory 'x'"});  // 0 bytes + StartPosition
  // The refused Reads started no run of their own.
  EXPECT_EQ(http_->runs.load(), 1);
}

// Waiting can be asked for through the argument, through the WaitThread setting, or through both;
// each way must deliver all events before Read returns.
TEST_F(TransferTest, ReadWithWaitDeliversEveryEventInsideTheCall) {
  struct Case {
    bool wait_argument;
    bool wait_thread;
  };
  for (const Case& c : {Case{true, false}, Case{false, true}, Case{true, true}}) {
    SCOPED_TRACE(std::to_string(c.wait_argument) + std::to_string(c.wait_thread));
    log_.Clear();
    // The setting is applied per case, so the check after the wait shows that Read restores
    // exactly the value it found.
    http_->SetWaitThread(c.wait_thread);
    std::atomic<float> rate_at_start{0.0f};
    http_->body = [&rate_at_start](TestHTTP& h) {
      // The rate is sampled on the worker before any progress, which is how the -1 mark set by
      // Read becomes visible.
      rate_at_start = h.TransferRate;
      h.ContinueDownload = true;
      h.DataLength = 3;
      h.MemorySink("abc");
      for (std::uint32_t i = 1; i <= 3; ++i) {
        h.BytesTransferred = i;
        h.Progress();
      }
      h.Succeeded = true;
    };
    ASSERT_TRUE(http_->Read(0, 0, c.wait_argument));
    EXPECT_EQ(Logged(), (Events{"OnProgress 3 1", "OnProgress 3 2", "OnProgress 3 3",
                                "OnDone  3 memory 'abc'"}));
    EXPECT_EQ(http_->WaitThread(), c.wait_thread);  // put back after the wait
    EXPECT_EQ(rate_at_start.load(), -1.0f);         // Read's mark until the first progress
    EXPECT_GE(http_->TransferRate, 0.0f);
    EXPECT_FALSE(http_->Busy());
  }
}

// Both argument combinations are tried with no run under way; neither may fire OnAborted nor leave
// the component busy.
TEST_F(TransferTest, AbortWhileIdleDoesNothing) {
  http_->Abort(true, true);
  http_->Abort(false, false);
  EXPECT_TRUE(Logged().empty());
  EXPECT_FALSE(http_->Busy());
}

// A download into the output file that reports progress and checks for a stop after each block.
void SlowFileDownload(TestHTTP& h) {
  // This body takes about a second unless it is stopped. Stop after each progress is where a
  // requested abort takes hold, and Nap is where a forced end takes hold.
  h.ContinueDownload = true;
  h.FileSink("partial");
  for (std::uint32_t i = 1; i <= 1000; ++i) {
    h.BytesTransferred = i;
    h.Progress();
    h.Stop();
    TestHTTP::Nap(1);
  }
  h.Succeeded = true;
}

// After Abort(false, false) the worker releases the transfer, then waits for the main thread to
// run its OnAborted. A Read in that window (here: before any message is handled) delivers the
// stop first; it is never lost to the new run, which then runs as usual.
TEST_F(TransferTest, AReadBeforeTheStopIsReportedDeliversTheStopFirst) {
  // The first run never ends on its own: it only polls the stop check, so Abort is the only way
  // out. Later runs complete normally.
  http_->body = [](TestHTTP& h) {
    if (h.runs == 1) {
      for (;;) {
        h.Stop();
        TestHTTP::Nap(1);
      }
    }
    h.ContinueDownload = true;
    h.MemorySink("next");
    h.HttpStatus = 200;
    h.BytesTransferred = 4;
    h.Succeeded = true;
  };
  ASSERT_TRUE(http_->Read(false));
  // Waiting until the body has started makes sure the abort lands inside the looping run rather
  // than before it.
  ASSERT_TRUE(PumpUntil([&] { return http_->runs == 1; }));
  // With these arguments the stop is reported later, through a message the main thread has not
  // handled yet.
  http_->Abort(false, false);
  // This loop sleeps without pumping messages, so OnAborted cannot run yet; only Reading going
  // false, meaning the worker has released the transfer, ends it.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (http_->Reading.load() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  ASSERT_FALSE(http_->Reading.load());
  // The transfer is already released, so this Read is accepted even though the first run's
  // OnAborted is still pending.
  EXPECT_TRUE(http_->Read(false));
  ASSERT_TRUE(PumpUntil([&] { return !http_->Busy(); }));
  EXPECT_EQ(Logged(), (Events{"OnAborted", "OnDone  4 memory 'next'"}));
}

TEST_F(TransferTest, AbortByRequestStopsAtTheNextStopCheckAndDeletesTheFile) {
  http_->body = SlowFileDownload;
  bool aborted = false;
  http_->OnProgress =
      TWinHTTPProgressEvent([&](vcl::TObject*, const std::string&, std::int32_t, std::int32_t,
                                std::int32_t, std::int32_t, std::uint8_t, float, vcl::TStream*) {
        // This handler replaces the recording one, so progress entries here carry no numbers.
        log_.Add("OnProgress");
        // Only the first progress requests the abort; the flag keeps any later progress from
        // calling Abort again.
        if (aborted) return;
        aborted = true;
        http_->Abort(true, false);
        log_.Add("requested");
      });
  ASSERT_TRUE(http_->Read(true));
  // "requested" comes before OnAborted, so Abort returned at once and the stop was reported later.
  // The single OnProgress shows the worker stopped at the Stop right after the first block.
  EXPECT_EQ(Logged(), (Events{"OnProgress", "requested", "OnAborted"}));
  EXPECT_EQ(FileAttributes(), kernel::INVALID_FILE_ATTRIBUTES);  // deleted
  EXPECT_FALSE(http_->Reading.load());
  EXPECT_FALSE(http_->Busy());  // its stop is reported: the run is over

  // The component has to be usable for a fresh run right after an aborted one.
  log_.Clear();
  http_->body = [](TestHTTP& h) {
    h.ContinueDownload = true;
    h.Succeeded = true;
    h.BytesTransferred = 5;
    h.MemorySink("again");
  };
  ASSERT_TRUE(http_->Read(true));
  EXPECT_EQ(Logged(), Events{"OnDone  5 memory 'again'"});
  EXPECT_FALSE(http_->Busy());
}

TEST_F(TransferTest, AbortAtOnceEndsTheWorkerAndFiresOnAbortedWithinTheCall) {
  http_->body = SlowFileDownload;
  ASSERT_TRUE(http_->Read(false));
  // Two progress events mean the worker is inside the loop, between stop checks and naps.
  ASSERT_TRUE(PumpUntil([&] { return log_.Count("OnProgress") >= 2; }));
  log_.Add("before");
  // With these arguments the worker is ended and OnAborted fires before Abort returns, as
  // "before", "OnAborted", "after" shows.
  http_->Abort(false, true);
  log_.Add("after");
  const Events events = Logged();
  ASSERT_GE(events.size(), 3u);
  // Only the last three entries are compared, because any number of progress entries may come
  // before them.
  EXPECT_EQ((Events{events.end() - 3, events.end()}), (Events{"before", "OnAborted", "after"}));
  EXPECT_FALSE(http_->Busy());
  EXPECT_FALSE(http_->Reading.load());
  EXPECT_EQ(http_->DataStream, nullptr);
  EXPECT_EQ(FileAttributes(), 0x120u);  // kept, marked incomplete
  EXPECT_EQ(testsupport::ReadFile(http_->OutputFileName), "partial");
  // Pumping afterwards shows that no queued event of the ended run, progress or end, is delivered
  // later.
  PumpFor(50ms);
  EXPECT_EQ(Logged().size(), events.size());  // nothing of the ended run follows
}

// The handler runs on the main thread while the worker waits in Progress. Ending the worker from
// here must still fire OnAborted inside the Abort call and delete the file.
TEST_F(TransferTest, AbortAtOnceFromInsideOnProgressReleasesTheTransfer) {
  http_->body = SlowFileDownload;
  http_->OnProgress = TWinHTTPProgressEvent([&](vcl::TObject*, const std::string&, std::int32_t,
                                                std::int32_t, std::int32_t, std::int32_t,
                                                std::uint8_t, float, vcl::TStream* stream) {
    log_.Add("OnProgress " + std::string(stream != nullptr ? "stream" : "none"));
    http_->Abort(true, true);  // the stream is gone after this call
    log_.Add("returned");
  });
  ASSERT_TRUE(http_->Read(true));
  EXPECT_EQ(Logged(), (Events{"OnProgress stream", "OnAborted", "returned"}));
  EXPECT_EQ(FileAttributes(), kernel::INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(http_->Busy());
  EXPECT_FALSE(http_->Reading.load());
}

// Each case uses a 100 ms wait limit against a body held for up to 5 s. Read returning between 100
// ms and 3 s shows that the limit, not the hold, ended the wait.
TEST_F(TransferTest, TheWaitLimitEndsTheWorkerUnlessTheHandlerKeepsIt) {
  struct Case {
    const char* name;
    bool handler;
    bool keep_running;
  };
  for (const Case& c : {Case{"handler ends it", true, false}, Case{"no handler", false, false},
                        Case{"handler keeps it", true, true}}) {
    SCOPED_TRACE(c.name);
    log_.Clear();
    http_->SetWaitTimeout(100);
    // The loop reuses one component, so the previous case's handler has to be removed before a
    // case without one.
    http_->OnWaitTimeoutExpired.Clear();
    if (c.handler) {
      http_->OnWaitTimeoutExpired = winhttp::TWinThreadWaitTimeoutExpired(
          [&, c](vcl::TObject* sender, bool& terminate_thread) {
            EXPECT_EQ(sender, http_);
            // The handler is offered true, so without a handler, or if the handler leaves the flag
            // alone, the worker is ended.
            EXPECT_TRUE(terminate_thread);
            log_.Add("OnWaitTimeoutExpired");
            // Setting the flag to false keeps the worker running; Read then returns true and the
            // run finishes later through pumped messages.
            terminate_thread = !c.keep_running;
          });
    }
    std::atomic<bool> release{false};
    http_->body = [&release](TestHTTP& h) {
      h.ContinueDownload = true;
      h.MemorySink("late");
      TestHTTP::Hold(release);
      h.Succeeded = true;
    };
    const auto start = std::chrono::steady_clock::now();
    const bool result = http_->Read(true);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 100ms);
    EXPECT_LT(waited, 3s);
    EXPECT_EQ(result, c.keep_running);
    EXPECT_EQ(Logged(), c.handler ? Events{"OnWaitTimeoutExpired"} : Events{});
    if (c.keep_running) {
      EXPECT_TRUE(http_->Busy());
      release = true;
      // The kept run ends normally once released; BytesTransferred was never set, so OnDone
      // reports 0.
      ASSERT_TRUE(PumpUntil([&] { return log_.Count("OnDone") == 1 && !http_->Busy(); }));
      EXPECT_EQ(Logged(), (Events{"OnWaitTimeoutExpired", "OnDone  0 memory 'late'"}));
    } else {
      EXPECT_FALSE(http_->Busy());
      EXPECT_FALSE(http_->Reading.load());
      EXPECT_EQ(http_->DataStream, nullptr);
      PumpFor(30ms);
      // An ended worker produces no end event at all, only the handler's own entry when a handler
      // exists.
      EXPECT_EQ(Logged().size(), c.handler ? 1u : 0u);  // no end event follows
    }
  }
}

// The thrown exception is reported first (the leading OnAnyError). After that the state the body
// left, with status -1 and no upload, is finished like the NoStatus row: OnHostUnreachable, then
// OnAnyError.
TEST_F(TransferTest, AnExceptionOfTheRunIsReportedThenTheStateIsFinished) {
  http_->body = [](TestHTTP& h) {
    h.ContinueDownload = true;
    h.Succeeded = false;
    h.HttpStatus = -1;
    throw std::runtime_error("out of memory");
  };
  ASSERT_TRUE(http_->Read(true));
  EXPECT_EQ(Logged(), (Events{"OnAnyError", "OnHostUnreachable", "OnAnyError"}));
}

// An exception from an end event handler must not leave Reading set or the stream open.
TEST_F(TransferTest, AnExceptionOfAnEndEventStillReleasesTheTransfer) {
  http_->OnHTTPError = TWinHTTPErrorEvent([&](vcl::TObject*, std::int32_t, vcl::TStream*) {
    log_.Add("OnHTTPError");
    throw std::runtime_error("handler failed");
  });
  http_->body = [](TestHTTP& h) {
    h.ContinueDownload = true;
    h.HttpStatus = 500;
    h.FileSink("error page");
  };
  ASSERT_TRUE(http_->Read(true));
  // The worker thread component reports the handler's exception through OnAnyError.
  EXPECT_EQ(Logged(), (Events{"OnHTTPError", "OnAnyError"}));
  EXPECT_FALSE(http_->Reading.load());
  EXPECT_EQ(http_->DataStream, nullptr);
  // The ErrorStatusDeletesTheOutputFile row shows that deletion happens after OnHTTPError. Here
  // the throw skips it, and the file stays.
  EXPECT_EQ(FileAttributes(), 0x120u);  // closed and marked incomplete
}

// ---- a new transfer started from OnDone

struct Restart {
  // Describes one case: a row name, whether the outer and the inner Read wait, and the expected
  // log.
  const char* name;
  bool outer_wait;
  bool inner_wait;
  Events events;
};

// Lets gtest print a Restart by its name instead of its raw bytes.
void PrintTo(const Restart& r, std::ostream* os) {
  *os << r.name;
}

class ReadFromOnDoneTest : public TransferFixture, public testing::WithParamInterface<Restart> {};

TEST_P(ReadFromOnDoneTest, TheNewTransferIsAcceptedAndLeftAlone) {
  const Restart& r = GetParam();
  std::atomic<bool> release_second{false};
  http_->body = [](TestHTTP& h) {
    h.ContinueDownload = true;
    h.Succeeded = true;
    h.BytesTransferred = 5;
    h.FileSink("first");
  };
  http_->OnDone = winhttp::TWinHTTPDoneEvent(
      [&](vcl::TObject*, const std::string&, std::int32_t size, vcl::TStream* s) {
        log_.Add("OnDone " + std::to_string(size) + " " + Describe(s));
        // Only the first run's OnDone starts a second transfer; the second run's OnDone just logs.
        if (http_->runs.load() != 1) return;
        // Replacing the body from an end event is allowed, since the first run has already handed
        // over its state.
        http_->body = [&](TestHTTP& h) {
          // The second run is held only when neither Read waits, which leaves a window to inspect
          // it after the first run's end has returned.
          if (!r.inner_wait && !r.outer_wait) TestHTTP::Hold(release_second);
          h.ContinueDownload = true;
          h.Succeeded = true;
          h.BytesTransferred = 6;
          // The second run gets a transfer buffer of its own.
          h.TransferBuffer = std::make_unique<std::uint8_t[]>(8);
          h.MemorySink("second");
          h.Progress();
        };
        // Every row expects "accepted": a Read issued from OnDone must not be refused because of
        // the run that is ending.
        log_.Add(http_->Read(r.inner_wait) ? "accepted" : "refused");
      });
  ASSERT_TRUE(http_->Read(r.outer_wait));
  if (!r.inner_wait && !r.outer_wait) {
    // The first transfer's FinishTransfer has returned while the second one is held: it must
    // have left the second transfer alone.
    ASSERT_TRUE(PumpUntil([&] { return log_.Count("accepted") == 1; }));
    // Pumping a little longer lets the first run's end finish completely. The second run must
    // still be reading afterwards, and a further Read must be refused.
    PumpFor(20ms);
    EXPECT_TRUE(http_->Reading.load());
    EXPECT_FALSE(http_->Read(false));
    release_second = true;
  }
  ASSERT_TRUE(PumpUntil([&] { return log_.Count("OnDone") == 2 && !http_->Busy(); }));
  EXPECT_EQ(Logged(), r.events);
  EXPECT_EQ(http_->runs.load(), 2);
  EXPECT_FALSE(http_->Reading.load());
  // WaitThread is back to false even when the inner Read ran inside the outer wait.
  EXPECT_FALSE(http_->WaitThread());
  // The second run writes to memory, so the output file keeps the first run's complete content.
  EXPECT_EQ(FileAttributes(), 0x20u);  // the first transfer's file is complete
  EXPECT_EQ(testsupport::ReadFile(http_->OutputFileName), "first");
}

// While the outer Read waits, WaitThread is set, so the inner Read waits as well.
const Events kInnerRunInsideRead = {"OnDone 5 none", "OnProgress 0 6", "OnDone 6 memory 'second'",
                                    "accepted"};
// When neither Read waits, "accepted" is logged as soon as the inner Read returns, and the second
// run's events follow through pumped messages.
const Events kInnerRunAfterRead = {"OnDone 5 none", "accepted", "OnProgress 0 6",
                                   "OnDone 6 memory 'second'"};

INSTANTIATE_TEST_SUITE_P(TransferTest, ReadFromOnDoneTest,
                         testing::Values(Restart{"NeitherWaits", false, false, kInnerRunAfterRead},
                                         Restart{"InnerWaits", false, true, kInnerRunInsideRead},
                                         Restart{"OuterWaits", true, false, kInnerRunInsideRead},
                                         Restart{"BothWait", true, true, kInnerRunInsideRead}),
                         [](const testing::TestParamInfo<Restart>& info) {
                           return std::string(info.param.name);
                         });

// Starting a new memory transfer from OnDone must not take away the stream the handler was given.
TEST_F(TransferTest, ReadFromOnDoneOfAMemoryTransferIsAcceptedWhileTheHandlerKeepsItsStream) {
  std::atomic<bool> release_second{false};
  http_->body = [](TestHTTP& h) {
    h.ContinueDownload = true;
    h.Succeeded = true;
    h.BytesTransferred = 5;
    h.MemorySink("first");
  };
  http_->OnDone = winhttp::TWinHTTPDoneEvent(
      [&](vcl::TObject*, const std::string&, std::int32_t size, vcl::TStream* s) {
        // Only the second run's OnDone is logged on entry; the first run's handler logs a single
        // entry after its Read.
        if (http_->runs.load() != 1) {
          log_.Add("OnDone " + std::to_string(size) + " " + Describe(s));
          return;
        }
        http_->body = [&](TestHTTP& h) {
          TestHTTP::Hold(release_second);
          h.ContinueDownload = true;
          h.Succeeded = true;
          h.BytesTransferred = 6;
          h.MemorySink("second");
        };
        // The second run is held, so this Read returns while that run is still going.
        const bool accepted = http_->Read(false);
        // The second run is under way; the first run's stream is still this handler's to read.
        log_.Add(std::string(accepted ? "accepted" : "refused") + ", then " + Describe(s));
      });
  ASSERT_TRUE(http_->Read(false));
  // The first log entry is written by the first run's handler, after its inner Read.
  ASSERT_TRUE(PumpUntil([&] { return !Logged().empty(); }));
  PumpFor(20ms);
  // The first run's end has returned and left the held second run alone.
  EXPECT_TRUE(http_->Reading.load());
  EXPECT_TRUE(http_->Busy());
  release_second = true;
  ASSERT_TRUE(PumpUntil([&] { return log_.Count("OnDone") == 1 && !http_->Busy(); }));
  // The first stream still reads 'first' after the second run began, and the second run's end
  // describes its own stream.
  EXPECT_EQ(Logged(), (Events{"accepted, then memory 'first'", "OnDone 6 memory 'second'"}));
  EXPECT_EQ(http_->runs.load(), 2);
  EXPECT_FALSE(http_->Reading.load());
  EXPECT_EQ(http_->DataStream, nullptr);
}

// ---- destruction during a run

TEST_F(TransferTest, DestroyingTheComponentMidRunIsCleanAndSilent) {
  http_->body = SlowFileDownload;
  ASSERT_TRUE(http_->Read(false));
  ASSERT_TRUE(PumpUntil([&] { return log_.Count("OnProgress") >= 1; }));
  // The name is saved now, because http_ is freed together with its owner.
  const std::string file = http_->OutputFileName;
  // Resetting the owner frees the component mid-run. TestHTTP's destructor suspends the worker
  // before the body's object is gone.
  owner_.reset();
  const std::size_t events = Logged().size();
  PumpFor(30ms);
  // Destruction must fire no event: neither OnAborted nor any end event.
  EXPECT_EQ(Logged().size(), events);  // no OnAborted, no end event
  EXPECT_EQ(log_.Count("OnAborted"), 0);
  // The file is read through the saved name; it was closed but left marked incomplete.
  EXPECT_EQ(kernel::GetFileAttributesA(file.c_str()), 0x120u);  // closed, marked incomplete
  EXPECT_EQ(testsupport::ReadFile(file), "partial");
}

TEST_F(TransferTest, DestroyingAtAnyMomentOfARunIsClean) {
  // Pumping 0 to 3 ms (i % 4) before destruction lands it at different points of the run. Each
  // iteration uses its own owner rather than the fixture's.
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    auto owner = vcl::MakeComponent<vcl::TComponent>();
    auto* http = new TestHTTP(owner.get());
    RecordEvents(*http);
    http->body = [](TestHTTP& h) {
      h.ContinueDownload = true;
      h.MemorySink("data");
      for (std::uint32_t n = 1; n <= 3; ++n) {
        h.BytesTransferred = n;
        h.Progress();
      }
      h.Succeeded = true;
    };
    ASSERT_TRUE(http->Read(false));
    PumpFor(std::chrono::milliseconds(i % 4));
    owner.reset();
  }
}

TEST_F(TransferTest, DestroyingTheComponentFromItsOwnOnDone) {
  http_->body = [](TestHTTP& h) {
    h.ContinueDownload = true;
    h.Succeeded = true;
    h.MemorySink("bye");
  };
  http_->OnDone = winhttp::TWinHTTPDoneEvent(
      [this](vcl::TObject*, const std::string&, std::int32_t, vcl::TStream* s) {
        log_.Add("OnDone " + Describe(s));
        owner_.reset();  // frees the component; nothing of it may be touched afterwards
      });
  // Read's result is not checked, because the component no longer exists when it returns.
  http_->Read(true);
  EXPECT_EQ(Logged(), Events{"OnDone memory 'bye'"});
  // owner_ is already empty, so the fixture destructor's reset has nothing left to free.
  EXPECT_EQ(owner_, nullptr);
}

// The real transfer procedure ends every run in exactly one outcome, delivered by FinishTransfer.
TEST(PlainComponentTest, ARunEndsInEndEventsAndReleasesTheTransfer) {
  // This is the real component with the real transfer procedure, not TestHTTP.
  auto http = vcl::MakeComponent<winhttp::TWinHTTP>();
  http->URL = "127.0.0.1:1/nothing";
  int end_events = 0;
  // One counter is shared by four end events, and OnHTTPError counts as well; the test expects
  // exactly one of them per run.
  const winhttp::TNotifyEvent count([&](vcl::TObject*) { ++end_events; });
  http->OnDoneInterrupted = count;
  http->OnHostUnreachable = count;
  http->OnOutputFileError = count;
  http->OnHTTPError =
      TWinHTTPErrorEvent([&](vcl::TObject*, std::int32_t, vcl::TStream*) { ++end_events; });
  ASSERT_TRUE(http->Read(true));
  EXPECT_EQ(end_events, 1);
  EXPECT_FALSE(http->Busy());
  // The second accepted Read, and a count of two, show that the first run released the transfer.
  ASSERT_TRUE(http->Read(true));  // released: accepted again
  EXPECT_EQ(end_events, 2);
}

}  // namespace
}  // namespace transfer_test
