// The transfer component's construction, destruction, property table and registration.
#include "winhttp/win_http.h"

#include <array>
#include "kernel/thread_rules.h"

#include "winhttp/file_stream.h"

namespace winhttp {
namespace {

constexpr std::array<const char*, 7> kThreadPriorityNames = {
    "tpIdle", "tpLowest", "tpLower", "tpNormal", "tpHigher", "tpHighest", "tpTimeCritical",
};

// A field of a base class as a field of TWinHTTP, the class whose table publishes it.
template <typename M, typename Base>
constexpr M TWinHTTP::*Published(M Base::*member) {
  // A pointer to a member of Base converts implicitly to a pointer to the same member of the
  // derived TWinHTTP. The return performs that conversion, so the property table can name fields
  // declared in base classes. A Base that is not a base of TWinHTTP does not compile.
  return member;
}

}  // namespace

// The worker's execute, exception, finish and wait-timeout events are bound to this component's
// handlers. ExecuteTransfer thus runs on the worker, while FinishTransfer, HandleTransferException
// and HandleWaitTimeout keep their main-thread rules. WorkerThread is a raw pointer, freed only by
// the destructor.
TCustomWinHTTP::TCustomWinHTTP(vcl::TComponent* owner) : TWinLoginComponent(owner) {
  OU_RULE_MAIN_THREAD("TCustomWinHTTP constructor");
  output_file_attributes_ = std::make_unique<TWinHTTPOutputFileAttributes>();
  WorkerThread = new winthread::TCustomWinThread(this);
  WorkerThread->SetOnExecute(vcl::TNotifyEvent::Bind(this, &TCustomWinHTTP::ExecuteTransfer));
  WorkerThread->SetOnException(
      vcl::TNotifyEvent::Bind(this, &TCustomWinHTTP::HandleTransferException));
  WorkerThread->SetOnFinish(vcl::TNotifyEvent::Bind(this, &TCustomWinHTTP::FinishTransfer));
  WorkerThread->OnWaitTimeoutExpired =
      TWinThreadWaitTimeoutExpired::Bind(this, &TCustomWinHTTP::HandleWaitTimeout);
  add_headers_ = std::make_unique<vcl::TStringList>();
  proxy_ = std::make_unique<TWinHTTPProxy>();
  range_ = std::make_unique<TWinHTTPRange>();
  timeouts_ = std::make_unique<TWinHTTPTimeouts>();
}

TCustomWinHTTP::~TCustomWinHTTP() {
  // The order matters. Handles are closed and the transfer released only after the worker is
  // freed, so nothing else touches them at the same time. output_file_attributes_ goes last
  // because ReleaseTransfer reads OutputFileAttributes() while an output file is still open.
  OU_RULE_MAIN_THREAD("TCustomWinHTTP destructor");
  // From here on the worker runs no handler and no synchronised call, and events that are under
  // way (a handler that frees the component) find the component gone.
  Destroying();
  // A thread object that was never resumed runs nothing and needs no stop; suspending it would
  // only leave its thread parked for ever (its destructor resumes it once, to let it end).
  if (!WorkerThread->Suspended()) WorkerThread->Suspend();
  timeouts_.reset();
  range_.reset();
  proxy_.reset();
  add_headers_.reset();
  vcl::Free(WorkerThread);  // ends a run still in progress
  WorkerThread = nullptr;
  CloseHandles();
  ReleaseTransfer();
  output_file_attributes_.reset();
}

// run_active_ is set by Read and cleared by EndRun, AbortTransfer or SyncAborted. It outlasts
// Reading, which ReleaseTransfer clears earlier, so Busy stays true while a run's end events are
// still being delivered.
bool TCustomWinHTTP::Busy() const noexcept {
  return run_active_.load();
}

const vcl::ClassInfo& TCustomWinHTTP::StaticClass() {
  // The empty lambda gives the base class no properties of its own. Everything is published by
  // TWinHTTP's table.
  static const vcl::ClassInfo info =
      vcl::DescribeClass<TCustomWinHTTP, TWinLoginComponent>("TCustomWinHTTP", [](auto&) {});
  return info;
}

const vcl::ClassInfo& TWinHTTP::StaticClass() {
  // Function-local static: the table is built once, on the first call, and later calls return the
  // same object.
  static const vcl::ClassInfo info =
      vcl::DescribeClass<TWinHTTP, TCustomWinHTTP>("TWinHTTP", [](auto& t) {
        using T = TWinHTTP;
        t.String("AcceptTypes", Published(&T::AcceptTypes))
            .Default(std::string(kDefaultAcceptTypes));
        t.Object("AddHeaders", &T::AddHeaders);
        t.String("Agent", Published(&T::Agent));
        t.Object("Proxy", &T::Proxy);
        t.String("URL", Published(&T::URL));
        t.String("Username", Published(&T::Username)).NeverStored();  // carried by LInfo
        t.SetOf("CacheOptions", Published(&T::CacheOptions), kCacheOptionNames)
            .Default(kDefaultCacheOptions);
        t.SetOf("InternetOptions", Published(&T::InternetOptions), kInternetOptionNames)
            .Default(kDefaultInternetOptions);
        t.String("OutputFileName", Published(&T::OutputFileName));
        t.Object("OutputFileAttributes", &T::OutputFileAttributes);
        t.String("Password", Published(&T::Password)).NeverStored();  // carried by LInfo
        t.String("POSTData", Published(&T::POSTData));
        t.Object("Range", &T::Range);
        t.String("Referer", Published(&T::Referer));
        t.Boolean("ShowGoOnlineMessage", Published(&T::ShowGoOnlineMessage)).Default(false);
        t.Enum("RequestMethod", Published(&T::RequestMethod), kRequestMethodNames)
            .Default(rmAutoDetect);
        t.Object("Timeouts", &T::Timeouts);
        // Read and written through getter and setter members rather than a field.
        t.Enum("ThreadPriority", &T::ThreadPriority, &T::SetThreadPriority, kThreadPriorityNames)
            .Default(winthread::tpNormal);
        // Lambdas adapt the field's own type to the table's int32 getter and setter, using Value()
        // to read and assignment to write.
        t.Integer(
             "TransferBufferSize", [](const T& c) { return c.TransferBufferSize.Value(); },
             [](T& c, std::int32_t value) { c.TransferBufferSize = value; })
            .Default(kDefaultTransferBufferSize);
        t.Boolean("WaitThread", &T::WaitThread, &T::SetWaitThread).Default(false);
        t.Integer("WaitTimeout", &T::WaitTimeout, &T::SetWaitTimeout).Default(0);
        t.Boolean("WorkOffline", Published(&T::WorkOffline)).Default(false);
        t.Event("OnBeforeSendRequest", Published(&T::OnBeforeSendRequest));
        t.Event("OnHeaderInfo", Published(&T::OnHeaderInfo));
        t.Event("OnDone", Published(&T::OnDone));
        t.Event("OnDoneInterrupted", Published(&T::OnDoneInterrupted));
        t.Event("OnOutputFileError", Published(&T::OnOutputFileError));
        t.Event("OnProgress", Published(&T::OnProgress));
        t.Event("OnRedirected", Published(&T::OnRedirected));
        t.Event("OnUploadProgress", Published(&T::OnUploadProgress));
        t.Event("OnUploadFieldRequest", Published(&T::OnUploadFieldRequest));
        t.Event("OnUploadCGITimeoutFailed", Published(&T::OnUploadCGITimeoutFailed));
        t.Event("OnAnyError", Published(&T::OnAnyError));
        t.Event("OnAborted", Published(&T::OnAborted));
        t.Event("OnConnLost", Published(&T::OnConnLost));
        t.Event("OnHTTPError", Published(&T::OnHTTPError));
        t.Event("OnHostUnreachable", Published(&T::OnHostUnreachable));
        t.Event("OnPasswordRequest", Published(&T::OnPasswordRequest));
        t.Event("OnProxyAuthenticationRequest", Published(&T::OnProxyAuthenticationRequest));
        t.Event("OnWaitTimeoutExpired", Published(&T::OnWaitTimeoutExpired));
      });
  return info;
}

void RegisterWinHTTP() {
  // Registers only TWinHTTP, the class with the published table.
  vcl::RegisterClass<TWinHTTP>();
}

}  // namespace winhttp
