// Transfer control: starting and stopping transfers, releasing what they hold, the progress
// figures and the delivery of events on the main thread.
#include <utility>

#include "inet/wininet.h"
#include "kernel/files.h"
#include "kernel/interrupt.h"
#include "kernel/thread.h"
#include "kernel/thread_rules.h"
#include "kernel/ticks.h"
#include "resume_validator.h"
#include "user/message_wait.h"
#include "vcl/tracker.h"
#include "winhttp/file_stream.h"
#include "winhttp/statistics.h"
#include "winhttp/win_http.h"

namespace winhttp {

namespace {

const TWinHTTPFileAttributes kArchiveOnly{atrArchive};

// RAII: puts WaitThread back however Read's wait ends.
class WaitThreadRestorer {
 public:
  WaitThreadRestorer(winthread::TCustomWinThread& thread, const vcl::TTracker& tracker)
      : thread_(thread), tracker_(tracker), saved_(thread.WaitThread()) {
    thread_.SetWaitThread(true);
  }
  ~WaitThreadRestorer() {
    if (!tracker_.Deleted()) thread_.SetWaitThread(saved_);
  }
  WaitThreadRestorer(const WaitThreadRestorer&) = delete;
  WaitThreadRestorer& operator=(const WaitThreadRestorer&) = delete;

 private:
  winthread::TCustomWinThread& thread_;
  const vcl::TTracker& tracker_;
  bool saved_;
};

}  // namespace

// ---- Read, Abort

bool TCustomWinHTTP::Read(bool wait) {
  return Read(0, 0, wait);
}

bool TCustomWinHTTP::Read(std::uint32_t start_position, std::uint32_t end_position, bool wait) {
  OU_RULE_MAIN_THREAD("TCustomWinHTTP::Read");
  if (Reading.load()) return false;
  // A stopped run that has released its transfer but not yet reported the stop reports it first;
  // its OnAborted may start a transfer of its own, which then wins.
  if (stop_report_pending_.load() && !DeliverPendingStop()) return false;
  if (Reading.load()) return false;
  Reading.store(true);
  run_active_.store(true);
  finishing_ = false;
  requested_start_ = start_position;
  outcome_ = TransferOutcome{};
  TransferRate = -1.0f;
  StartPosition = start_position;
  EndPosition = end_position;
  UploadRequested = std::exchange(upload_pending_, false);  // only Upload sets it
  BeginEpoch();  // what is left of an earlier run's end no longer touches this component

  // A handler run inside the wait may free this component: nothing of it is touched afterwards
  // unless it is still there.
  const vcl::TTracker tracker(this);
  try {
    if (!wait) return WorkerThread->Execute();
    WaitThreadRestorer restore(*WorkerThread, tracker);
    return WorkerThread->Execute();
  } catch (const kernel::ThreadKilled&) {
    throw;
  } catch (...) {
    // The run could not be started (no thread object, no memory) or a handler of the
    // application's messages raised during the wait. A run that never started leaves nothing to
    // release, and Read must not stay refused for ever.
    if (!tracker.Deleted() && !WorkerThread->Executing() && Reading.load()) {
      Reading.store(false);
      run_active_.store(false);
    }
    throw;
  }
}

bool TCustomWinHTTP::DeliverPendingStop() {
  OU_RULE_MAIN_THREAD("TCustomWinHTTP::DeliverPendingStop");
  // The worker is on its way to its synchronised OnAborted, or waits in it: run its call here.
  const kernel::ThreadHandle worker[] = {WorkerThread->EventThread()->Handle()};
  const vcl::TTracker tracker(this);
  while (stop_report_pending_.load()) {
    if (user::MsgWaitForMultipleObjects(worker, false, kernel::kInfinite, user::kQsSendMessage) !=
        kernel::kWaitObject0 + 1)
      break;  // the worker has ended: it was ended at once and reports nothing more
    user::PeekMessage();
    if (tracker.Deleted()) return false;
  }
  stop_report_pending_.store(false);
  return true;
}

void TCustomWinHTTP::Abort(bool delete_output_file, bool at_once) {
  OU_RULE_MAIN_THREAD("TCustomWinHTTP::Abort");
  // Once FinishTransfer reports the run's outcome, the run is over: a stop has nothing to end.
  if (!Busy() || finishing_) return;
  DeleteOnAbort.store(delete_output_file);
  // A worker that has not begun its run would never see a stop request: end it now instead.
  if (!at_once && !WorkerThread->Executing()) at_once = true;
  WorkerThread->Terminate(at_once);
  // Wakes a worker that waits inside an internet call; it sees the stop request right after.
  if (!at_once) CancelBlockingCall();
  // The worker has been ended and its thread object replaced: nothing runs concurrently.
  if (at_once) AbortTransfer();
}

// ---- releasing

void TCustomWinHTTP::CheckStop() {
  OU_RULE_WORKER_THREAD("TCustomWinHTTP::CheckStop");
  if (!WorkerThread->Terminated()) return;
  AbortTransfer();
  WorkerThread->Terminate(true);  // on the worker: ends it here
}

void TCustomWinHTTP::CloseHandles() {
  OU_RULE_ONE_THREAD_AT_A_TIME(close_guard_, "TCustomWinHTTP::CloseHandles");
  // Each field is cleared before its handle is closed: a status handler that raises during the
  // close leaves no closed handle behind in the state.
  if (FileHandle != 0) {
    const kernel::HANDLE file = std::exchange(FileHandle, 0);
    kernel::CloseHandle(file);
  }
  if (RequestHandle != nullptr) inet::InternetCloseHandle(std::exchange(RequestHandle, nullptr));
  if (ConnectionHandle != nullptr)
    inet::InternetCloseHandle(std::exchange(ConnectionHandle, nullptr));
  if (InternetHandle != nullptr) inet::InternetCloseHandle(std::exchange(InternetHandle, nullptr));
}

void TCustomWinHTTP::ReleaseTransfer() {
  TransferBuffer.reset();
  if (DataStream != nullptr) {
    DataStream.reset();  // closes an output file
    if (OutputFileOpen && OutputFileAttributes()->Incomplete() != kArchiveOnly)
      ApplyFileAttributes(OutputFileName, OutputFileAttributes()->Incomplete());
  }
  // Also when the stream went earlier: the next transfer must not take the file for its own.
  OutputFileOpen = false;
  // Last: a Read waiting for this on the main thread may start the next transfer at once.
  Reading.store(false);
}

void TCustomWinHTTP::AbortTransfer() {
  // On the worker after a stop request; otherwise on the main thread after the worker was ended
  // (a forced end, or a stop request its run had no stop check left to see).
  const bool on_worker = WorkerThread->IsWorkerThread();
  const bool report = !IsDestroying() && OnAborted.Assigned();
  CloseHandles();
  const bool was_open = OutputFileOpen;
  // Set before ReleaseTransfer clears Reading: a Read from now on waits for the report.
  if (on_worker && report) stop_report_pending_.store(true);
  ReleaseTransfer();
  if (was_open && DeleteOnAbort.load()) kernel::DeleteFileA(OutputFileName.c_str());
  if (on_worker && report) {
    WorkerThread->Synchronize(this, &TCustomWinHTTP::SyncAborted);
    return;
  }
  stop_report_pending_.store(false);
  run_active_.store(false);
  if (report) {
    ComposeOutcome();
    OnAborted(this);
  }
}

// ---- the end of a run

void TCustomWinHTTP::FinishTransfer(vcl::TObject* /*sender*/) {
  OU_RULE_MAIN_THREAD("TCustomWinHTTP::FinishTransfer");
  // A stop requested after the run's last stop check still ends the run as a stop.
  if (WorkerThread->Terminated()) {
    AbortTransfer();
    return;
  }
  // A handler of an end event may free the component or start a new transfer (Read from OnDone,
  // or after Abort from any of them); either way the rest of this belongs to a transfer that no
  // longer exists and must not touch the component.
  const vcl::TTracker guard(this);
  finishing_ = true;
  try {
    ComposeOutcome();
    CloseHandles();
    if (DataStream != nullptr) DataStream->SetPosition(0);
    bool delete_mark = false;
    if (ContinueDownload) {
      if (Succeeded) {
        if (DataStream == nullptr) {
          DoAnyError();
          if (guard.Changed()) return;
          OnOutputFileError.Fire(this);
          if (guard.Changed()) return;
          EndRun();
          return;
        }
        // A memory stream stays the event's until its handler returns; the transfer itself is
        // released before, as it is after an output file, so that the handler may start the next
        // transfer (a Read) without waiting for this one's end.
        std::unique_ptr<vcl::TStream> handed;
        if (OutputFileOpen) {
          ReleaseTransfer();
          const TWinHTTPOutputFileAttributes& attributes = *OutputFileAttributes();
          if (attributes.Complete() != attributes.Incomplete())
            ApplyFileAttributes(OutputFileName, attributes.Complete());
          KeepResumeValidator(OutputFileName, std::nullopt);  // whole: nothing left to resume
          outcome_.output_file_complete = true;
        } else {
          handed = std::move(DataStream);
          ReleaseTransfer();
        }
        OnDone.Fire(this, ContentType, static_cast<std::int32_t>(BytesTransferred + StartPosition),
                    handed.get());
        if (guard.Changed()) return;
      } else {
        if (HttpStatus == 200 || HttpStatus == 206) {
          OnConnLost.Fire(this, ContentType, static_cast<std::int32_t>(DataLength),
                          static_cast<std::int32_t>(BytesTransferred), DataStream.get());
        } else if (HttpStatus == -1) {
          if (UploadSent) {
            OnUploadCGITimeoutFailed.Fire(this);
          } else {
            OnHostUnreachable.Fire(this);
          }
        } else {
          // Read first: the handler may free the component.
          delete_mark = OutputFileOpen;
          OnHTTPError.Fire(this, HttpStatus, DataStream.get());
        }
        if (guard.Changed()) return;
        DoAnyError();
        if (guard.Changed()) return;
      }
    }
    ReleaseTransfer();
    if (delete_mark) kernel::DeleteFileA(OutputFileName.c_str());
    if (!ContinueDownload) OnDoneInterrupted.Fire(this);
    if (!guard.Changed()) EndRun();
  } catch (const kernel::ThreadKilled&) {
    throw;
  } catch (...) {
    // A handler raised: the worker thread component reports it through OnException. The
    // transfer is still released, so that the next Read is accepted.
    if (!guard.Changed()) {
      ReleaseTransfer();
      EndRun();
    }
    throw;
  }
}

void TCustomWinHTTP::ComposeOutcome() {
  OU_RULE_MAIN_THREAD("TCustomWinHTTP::ComposeOutcome");
  outcome_ = run_facts_;
  outcome_.ended = true;
  outcome_.http_status = HttpStatus;
  outcome_.content_type = ContentType;
  outcome_.start_position = StartPosition;
  const bool body_status = HttpStatus == 200 || HttpStatus == 206;
  outcome_.restarted_from_zero = requested_start_ != 0 && StartPosition == 0 && body_status;
}

void TCustomWinHTTP::EndRun() {
  Reading.store(false);
  finishing_ = false;
  run_active_.store(false);
}

void TCustomWinHTTP::HandleTransferException(vcl::TObject* /*sender*/) {
  OU_RULE_MAIN_THREAD("TCustomWinHTTP::HandleTransferException");
  ComposeOutcome();  // this OnAnyError comes before FinishTransfer's events
  DoAnyError();
}

void TCustomWinHTTP::DoAnyError() {
  OnAnyError.Fire(this);
}

void TCustomWinHTTP::HandleWaitTimeout(vcl::TObject* /*sender*/, bool& terminate_thread) {
  OU_RULE_MAIN_THREAD("TCustomWinHTTP::HandleWaitTimeout");
  const vcl::TTracker tracker(this);
  OnWaitTimeoutExpired.Fire(this, terminate_thread);
  if (tracker.Deleted() || !terminate_thread) return;
  WorkerThread->Terminate(true);
  ComposeOutcome();  // the worker has been ended: what it recorded is final
  CloseHandles();
  ReleaseTransfer();
  EndRun();
}

// ---- progress and synchronised steps

void TCustomWinHTTP::UpdateStatistics() {
  OU_RULE_MAIN_THREAD("TCustomWinHTTP::UpdateStatistics");
  const TransferStatistics s = ComputeStatistics(StartPosition, DataLength, BytesTransferred,
                                                 StartTick, kernel::GetTickCount());
  PercentsDone = s.percents_done;
  ElapsedTime = s.elapsed_time;
  EstimatedTimeLeft = s.estimated_time_left;
  TransferRate = s.transfer_rate;
}

void TCustomWinHTTP::SyncHeaderInfo() {
  OU_RULE_MAIN_THREAD("TCustomWinHTTP::SyncHeaderInfo");
  OnHeaderInfo.Fire(this, HttpStatus, RawHeadersCRLF, ContentType, ContentLanguage, ContentEncoding,
                    static_cast<std::int32_t>(DataLength + StartPosition), Location, Date,
                    LastModified, Expires, ETag, ContinueDownload);
}

void TCustomWinHTTP::SyncProgress() {
  OU_RULE_MAIN_THREAD("TCustomWinHTTP::SyncProgress");
  UpdateStatistics();
  OnProgress.Fire(this, ContentType, static_cast<std::int32_t>(DataLength + StartPosition),
                  static_cast<std::int32_t>(BytesTransferred + StartPosition),
                  static_cast<std::int32_t>(ElapsedTime), EstimatedTimeLeft, PercentsDone,
                  TransferRate, DataStream.get());
}

void TCustomWinHTTP::SyncUploadProgress() {
  OU_RULE_MAIN_THREAD("TCustomWinHTTP::SyncUploadProgress");
  UpdateStatistics();
  OnUploadProgress.Fire(
      this, static_cast<std::int32_t>(DataLength), static_cast<std::int32_t>(BytesTransferred),
      static_cast<std::int32_t>(ElapsedTime), EstimatedTimeLeft, PercentsDone, TransferRate);
}

void TCustomWinHTTP::SyncPasswordRequest() {
  OU_RULE_MAIN_THREAD("TCustomWinHTTP::SyncPasswordRequest");
  OnPasswordRequest.Fire(this, ContentType, TryAgain);
}

void TCustomWinHTTP::SyncProxyAuthentication() {
  OU_RULE_MAIN_THREAD("TCustomWinHTTP::SyncProxyAuthentication");
  OnProxyAuthenticationRequest.Fire(this, Proxy()->ProxyUsername, Proxy()->ProxyPassword, TryAgain);
}

void TCustomWinHTTP::SyncAborted() {
  OU_RULE_MAIN_THREAD("TCustomWinHTTP::SyncAborted");
  // The run is over once its stop is reported: a Read from OnAborted starts the next one.
  stop_report_pending_.store(false);
  run_active_.store(false);
  ComposeOutcome();
  OnAborted.Fire(this);
}

}  // namespace winhttp
