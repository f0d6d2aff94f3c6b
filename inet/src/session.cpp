#include "session.h"

#include <new>
#include <utility>

#include "kernel/last_error.h"

namespace inet::detail {
namespace {
// Idle multi handles kept per session: enough for the few requests a session runs in parallel.
constexpr std::size_t kMaxIdleMultis = 4;

std::shared_ptr<Session> NoSession(CURLSHcode code) {
  kernel::SetLastError(code == CURLSHE_NOMEM ? kernel::ERROR_NOT_ENOUGH_MEMORY
                                             : ERROR_INTERNET_INTERNAL_ERROR);
  return nullptr;
}

}  // namespace

Session::Session(const char* agent, ProxyConfig proxy, bool offline)
    : HandleObject(HandleKind::kSession, nullptr, 0),
      has_agent_(agent != nullptr),
      agent_(agent != nullptr ? agent : ""),
      proxy_(std::move(proxy)),
      offline_(offline) {}

// On failure the thread's last error says why: ERROR_NOT_ENOUGH_MEMORY, or
// ERROR_INTERNET_INTERNAL_ERROR when the share refuses one of its options.
std::shared_ptr<Session> Session::Create(const char* agent, ProxyConfig proxy, bool offline) {
  std::shared_ptr<Session> session(new Session(agent, std::move(proxy), offline));
  CURLSH* share = curl_share_init();
  if (share == nullptr) return NoSession(CURLSHE_NOMEM);
  session->cookie_share_ = share;
  // Each must take: without its lock functions the store would be used by several threads
  // unguarded, and without the cookie data nothing would be shared.
  CURLSHcode code = curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Session::LockShare);
  if (code == CURLSHE_OK)
    code = curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Session::UnlockShare);
  if (code == CURLSHE_OK) code = curl_share_setopt(share, CURLSHOPT_USERDATA, session.get());
  if (code == CURLSHE_OK) code = curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  if (code != CURLSHE_OK) return NoSession(code);
  return session;
}

Session::~Session() {
  for (CURLM* multi : idle_multis_) curl_multi_cleanup(multi);
  // Every easy handle using the share belonged to a request, and requests keep their session
  // alive, so none is attached any more.
  if (cookie_share_ != nullptr) curl_share_cleanup(cookie_share_);
}

void Session::LockShare(CURL*, curl_lock_data data, curl_lock_access, void* self) noexcept {
  auto* session = static_cast<Session*>(self);
  session->share_locks_[static_cast<std::size_t>(data) % CURL_LOCK_DATA_LAST].lock();
}

void Session::UnlockShare(CURL*, curl_lock_data data, void* self) noexcept {
  auto* session = static_cast<Session*>(self);
  session->share_locks_[static_cast<std::size_t>(data) % CURL_LOCK_DATA_LAST].unlock();
}

CURLM* Session::TakeMulti() {
  {
    kernel::MutexLock lock(pool_lock_);
    if (!idle_multis_.empty()) {
      CURLM* multi = idle_multis_.back();
      idle_multis_.pop_back();
      return multi;
    }
  }
  return curl_multi_init();
}

void Session::ReturnMulti(CURLM* multi) noexcept {
  if (multi == nullptr) return;
  if (!closed()) {
    kernel::MutexLock lock(pool_lock_);
    if (idle_multis_.size() < kMaxIdleMultis) {
      try {
        idle_multis_.push_back(multi);
        return;
      } catch (const std::bad_alloc&) {  // no room to remember it: clean it up below
      }
    }
  }
  curl_multi_cleanup(multi);
}

}  // namespace inet::detail
