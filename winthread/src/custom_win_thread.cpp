// TCustomWinThread: the component side (runs, waits, stops, settings).
#include "kernel/interrupt.h"
#include "kernel/thread.h"
#include "kernel/thread_rules.h"
#include "user/message_wait.h"
#include "vcl/application.h"
#include "winthread/win_thread.h"

namespace winthread {

TCustomWinThread::TCustomWinThread(vcl::TComponent* owner)
    : vcl::TComponent(owner), sync_owner_(owner) {
  OU_RULE_MAIN_THREAD("TCustomWinThread constructor");
  ReplaceEventThread(std::make_unique<TEventWinThread>(this));
}

void TCustomWinThread::ReplaceEventThread(std::unique_ptr<TEventWinThread> next, bool keep_old) {
  current_.store(next.get(), std::memory_order_release);
  BeginEpoch();  // a finish step of the old object that is under way must leave it alone
  std::unique_ptr<TEventWinThread> old = std::move(event_thread_);
  event_thread_ = std::move(next);
  if (keep_old) {
    (void)old.release();  // belongs to its worker now, which frees it
  }
  // `old` is destroyed here: it waits for its ended thread.
}

TCustomWinThread::~TCustomWinThread() {
  OU_RULE_MAIN_THREAD("TCustomWinThread destructor");
  // Marked first, so that the worker's handlers and synchronised calls stop before anything goes.
  Destroying();
  if (event_thread_->Running()) Terminate(true);
  event_thread_.reset();  // still readable as the current object while it waits for its thread
  current_.store(nullptr, std::memory_order_release);
}

void TCustomWinThread::Loaded() {
  OU_RULE_MAIN_THREAD("TCustomWinThread::Loaded");
  vcl::TComponent::Loaded();
  SetSuspended(stored_suspended_);
}

bool TCustomWinThread::Execute() {
  OU_RULE_MAIN_THREAD("TCustomWinThread::Execute");
  if (FreeOwnerOnFinish() && (!OnFinish().Assigned() || Owner() == nullptr))
    throw EWinThreadError(
        "FreeOwnerOnFinish needs an OnFinish handler and an owner: without them the component "
        "would be left without a usable thread object");
  Terminate(true);
  if (FreeOwnerOnFinish()) Current()->SetFreeOnFinish(true);
  Current()->Resume();
  if (!wait_thread_) return true;

  // The handle is held by value: a handler may replace the thread object while we wait.
  const kernel::ThreadHandle threads[] = {Current()->Handle()};
  const std::uint32_t timeout =
      wait_timeout_ == 0 ? kernel::kInfinite : static_cast<std::uint32_t>(wait_timeout_);
  // A handler run below may destroy this component; test this before touching it again.
  const vcl::TTracker tracker(this);
  vcl::TApplication& application = vcl::Application();
  for (;;) {
    const std::uint32_t result =
        user::MsgWaitForMultipleObjects(threads, false, timeout, user::kQsAllEvents);
    if (result == kernel::kWaitTimeout) {
      bool terminate_thread = true;
      DoWaitTimeoutExpired(terminate_thread, tracker);
      return !terminate_thread;
    }
    application.ProcessMessages();
    if (tracker.Deleted()) return true;
    if (result != kernel::kWaitObject0 + 1 || IsDestroying() || application.Terminated())
      return true;
  }
}

void TCustomWinThread::DoWaitTimeoutExpired(bool& terminate_thread, const vcl::TTracker& tracker) {
  OnWaitTimeoutExpired.Fire(this, terminate_thread);
  if (terminate_thread && !tracker.Deleted()) Terminate(true);
}

bool TCustomWinThread::SyncSkipped() const noexcept {
  return sync_owner_ != nullptr ? sync_owner_->IsDestroying() : IsDestroying();
}

void TCustomWinThread::Synchronize(const TThreadMethod& method) {
  if (SyncSkipped()) return;
  Own()->Synchronize(method);
}

TEventWinThread* TCustomWinThread::Own() const noexcept {
  TEventWinThread* running_here = TEventWinThread::RunningHere();
  if (running_here != nullptr && running_here->component_ == this) return running_here;
  return Current();
}

void TCustomWinThread::Terminate(bool at_once) {
  TEventWinThread* own = Own();
  if (own == nullptr) return;
  if (!at_once) {
    own->Terminate();
    return;
  }
  if (own == TEventWinThread::RunningHere()) {
    // A worker ending itself: only its own thread, whatever is current by now.
    kernel::TerminateThread(own->Handle(), 0);  // throws kernel::ThreadKilled here
  }
  // Renew ends the run; the replacement then destroys the old object, which waits for the ended
  // thread.
  ReplaceEventThread(own->Renew());
}

bool TCustomWinThread::Terminated() const {
  kernel::CheckPoint();  // a worker polling for a stop is where a kill or suspension takes hold
  return Own()->Terminated();
}

bool TCustomWinThread::Suspended() const {
  if (IsDesigning()) return stored_suspended_;
  return Own()->Suspended();
}

bool TCustomWinThread::IsWorkerThread() const noexcept {
  const TEventWinThread* running_here = TEventWinThread::RunningHere();
  return running_here != nullptr && running_here->component_ == this;
}

void TCustomWinThread::SetSuspended(bool value) {
  stored_suspended_ = value;
  if (IsDesigning()) return;
  Current()->SetSuspended(value);
}

}  // namespace winthread
