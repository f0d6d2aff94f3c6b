// Creating a request and setting up each send: the libcurl options that carry the request's
// flags, headers, credentials, proxy and certificate rules (grouped in send_options.h). A setting
// libcurl refuses fails the creation or the send before anything goes out.
#include <algorithm>
#include <string>
#include <utility>

#include "checked_options.h"
#include "fail.h"
#include "offline_state.h"
#include "request.h"
#include "send_options.h"

namespace inet::detail {
namespace {

// The schemes a send answers a challenge with when nothing narrows them.
constexpr long kAnyScheme = CURLAUTH_BASIC | CURLAUTH_DIGEST;

// The credentials pair as one key, to tell whether they changed since a retry was signalled.
std::string CredentialsKey(int status, const std::string& user, const std::string& password) {
  return std::to_string(status) + '\n' + user + '\n' + password;
}

std::shared_ptr<Request> NoRequest(std::uint32_t error) {
  Fail(error);
  return nullptr;
}

}  // namespace

Request::Request(std::shared_ptr<Connection> connection, RequestParams params,
                 std::uintptr_t context)
    : HandleObject(HandleKind::kRequest, connection, context),
      connection_(std::move(connection)),
      params_(std::move(params)) {}

// On failure the thread's last error says why: ERROR_NOT_ENOUGH_MEMORY when libcurl can't
// provide its handles, the refusal's error when it refuses one of the fixed options.
std::shared_ptr<Request> Request::Create(std::shared_ptr<Connection> connection,
                                         RequestParams params, std::uintptr_t context) {
  std::shared_ptr<Request> request(new Request(std::move(connection), std::move(params), context));
  request->easy_.reset(curl_easy_init());
  if (!request->easy_) return NoRequest(kernel::ERROR_NOT_ENOUGH_MEMORY);
  request->multi_ = request->connection_->session()->TakeMulti();
  if (request->multi_ == nullptr) return NoRequest(kernel::ERROR_NOT_ENOUGH_MEMORY);

  CheckedOptions options(request->easy_.get());
  Request* self = request.get();
  options.Set(CURLOPT_HEADERFUNCTION, &Request::HeaderTrampoline);
  options.Set(CURLOPT_HEADERDATA, self);
  options.Set(CURLOPT_WRITEFUNCTION, &Request::BodyTrampoline);
  options.Set(CURLOPT_WRITEDATA, self);
  options.Set(CURLOPT_READFUNCTION, &Request::UploadTrampoline);
  options.Set(CURLOPT_READDATA, self);
  options.Set(CURLOPT_DEBUGFUNCTION, &Request::DebugTrampoline);
  options.Set(CURLOPT_DEBUGDATA, self);
  options.Set(CURLOPT_PREREQFUNCTION, &Request::PrereqTrampoline);
  options.Set(CURLOPT_PREREQDATA, self);
  options.Set(CURLOPT_XFERINFOFUNCTION, &Request::ProgressTrampoline);
  options.Set(CURLOPT_XFERINFODATA, self);
  options.Set(CURLOPT_ERRORBUFFER, self->error_text_);
  SetTransferRules(options);
  if ((request->params_.flags & INTERNET_FLAG_NO_COOKIES) == 0) {
    SetCookieStore(options, request->connection_->session()->cookie_share());
  }
  if (!options.ok()) return NoRequest(options.error());
  kernel::MutexLock url_lock(request->url_lock_);  // uncontended: nothing else has it yet
  request->url_ = RequestUrl(*request->connection_, request->params_);
  return request;
}

Request::~Request() {
  Detach();
  easy_.reset();
  connection_->session()->ReturnMulti(multi_);
}

void Request::WakeBlockedCall() noexcept {
  if (multi_ != nullptr) curl_multi_wakeup(multi_);
}

void Request::WakeFromInterrupt(void* self) noexcept {
  static_cast<Request*>(self)->WakeBlockedCall();
}

std::string Request::Url() const {
  kernel::MutexLock lock(url_lock_);
  return url_;
}

void Request::SetUrl(std::string url) {
  kernel::MutexLock lock(url_lock_);
  url_ = std::move(url);
}

std::uint32_t Request::SecurityFlags() const {
  std::uint32_t flags = GetSettings().security_flags;
  flags |= params_.flags &
           (INTERNET_FLAG_IGNORE_CERT_CN_INVALID | INTERNET_FLAG_IGNORE_CERT_DATE_INVALID |
            INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTP | INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS);
  return flags;
}

std::uintptr_t Request::NoticeContext() const noexcept {
  return context() != 0 ? context() : connection_->context();
}

void Request::Queue(Notice notice) {
  // Nobody listens: don't spend anything on it.
  if (callback() == nullptr) return;
  notices_.push_back(std::move(notice));
}

bool Request::AddHeaders(std::string_view text, std::uint32_t modifiers) {
  if (std::uint32_t error = headers_.ApplyText(text, modifiers); error != 0) return Fail(error);
  return true;
}

std::uint32_t Request::CheckOnline() const {
  if (ProcessOffline() || connection_->session()->offline() ||
      (params_.flags & INTERNET_FLAG_OFFLINE) != 0) {
    return ERROR_INTERNET_DISCONNECTED;
  }
  return 0;
}

void Request::ResetTransfer() {
  Detach();
  block_.Clear();
  block_open_ = false;
  block_bytes_ = 0;
  interim_blocks_ = 0;
  head_.Clear();
  head_state_ = HeadState::kNone;
  connect_head_.Clear();
  awaiting_request_ = true;
  redirects_ = 0;
  sent_head_.Clear();
  request_sent_ = false;
  staging_.clear();
  staging_pos_ = 0;
  reader_ = nullptr;
  reader_room_ = 0;
  reader_got_ = 0;
  write_paused_ = false;
  body_error_ = 0;
  coding_checked_ = false;
  upload_src_ = nullptr;
  upload_left_ = 0;
  upload_total_ = 0;
  upload_taken_ = 0;
  upload_wanted_ = false;
  upload_ended_ = false;
  read_paused_ = false;
  done_ = false;
  done_code_ = CURLE_OK;
  abort_error_ = 0;
  callback_failure_ = nullptr;
  connecting_ = true;
  last_downloaded_ = 0;
  last_uploaded_ = 0;
  notices_.clear();
  stage_ = Stage::kIdle;
  failure_ = 0;
}

bool Request::Configure(const HeaderList& send_headers, BodyKind body_kind, const void* body,
                        std::uint32_t length, std::uint64_t upload_total) {
  CheckedOptions options(easy_.get());
  const Settings settings = GetSettings();
  const Session& session = *connection_->session();
  const bool secure = (params_.flags & INTERNET_FLAG_SECURE) != 0;

  std::string url = RequestUrl(*connection_, params_);
  following_ = SetTarget(options, url, params_);
  SetIdentity(options, session, params_);

  SendBody send_body;
  if (body_kind == BodyKind::kUpload) {
    send_body = {SendBody::Kind::kUpload, nullptr, static_cast<curl_off_t>(upload_total)};
  } else if (body_kind == BodyKind::kBuffer) {
    send_body = {SendBody::Kind::kBuffer, body, static_cast<curl_off_t>(length)};
  }
  SetMethodAndBody(options, params_, send_body);

  SlistPtr header_list = SetHeaders(options, headers_.OverriddenBy(send_headers), params_,
                                    body_kind != BodyKind::kNone);
  // Refused (or skipped after a refusal), libcurl still points to the previous list: keep it.
  if (options.ok()) header_slist_ = std::move(header_list);

  SetProxy(options, session, connection_->host(), secure);
  SetConnectionReuse(options, params_.flags, SetCertificateChecks(options, SecurityFlags()));
  SetTimeouts(options, settings);

  // An upload can't be sent twice by libcurl (its body comes from the caller), so it carries
  // credentials only once a challenge told us the scheme (see HttpEndRequestA).
  const bool upload = body_kind == BodyKind::kUpload;
  const CredentialUse credentials =
      SetCredentials(options, settings, params_.flags, upload ? upload_server_scheme_ : kAnyScheme,
                     upload ? upload_proxy_scheme_ : kAnyScheme);
  server_credentials_ = credentials.server;
  proxy_credentials_ = credentials.proxy;

  if (!options.ok()) return Fail(options.error());
  SetUrl(std::move(url));
  return true;
}

bool Request::Start(Goal goal) {
  const Settings settings = GetSettings();
  const std::uint32_t connect_ms = EffectiveTimeout(settings.connect_timeout_ms);
  const std::uint32_t receive_ms = EffectiveTimeout(settings.receive_timeout_ms);
  // The whole response head must arrive within this, however slowly a server drips it.
  head_deadline_ = Clock::now() + 3 * std::chrono::milliseconds(std::max(connect_ms, receive_ms));
  if (curl_multi_add_handle(multi_, easy_.get()) != CURLM_OK) {
    stage_ = Stage::kFailed;
    failure_ = ERROR_INTERNET_INTERNAL_ERROR;
    return Fail(failure_);
  }
  attached_ = true;
  Queue(TextNotice(INTERNET_STATUS_RESOLVING_NAME, connection_->host()));
  const std::uint32_t idle_ms =
      goal == Goal::kUploadReady ? EffectiveTimeout(settings.send_timeout_ms) : receive_ms;
  if (std::uint32_t error = Drive(goal, idle_ms); error != 0) {
    Abandon(error);
    return Fail(error);
  }
  stage_ = goal == Goal::kHeaders ? Stage::kResponse : Stage::kUploading;
  return true;
}

bool Request::Send(std::string_view headers, const void* body, std::uint32_t length) {
  HeaderList send_headers;
  if (std::uint32_t error = send_headers.ApplyText(headers, HTTP_ADDREQ_FLAG_ADD); error != 0) {
    return Fail(error);
  }
  ResetTransfer();
  if (std::uint32_t error = CheckOnline(); error != 0) {
    stage_ = Stage::kFailed;
    failure_ = error;
    return Fail(error);
  }
  const bool has_body = body != nullptr || length != 0 || params_.verb == "POST";
  if (!Configure(send_headers, has_body ? BodyKind::kBuffer : BodyKind::kNone, body, length, 0)) {
    stage_ = Stage::kFailed;
    failure_ = kernel::GetLastError();
    return false;
  }
  return Start(Goal::kHeaders);
}

bool Request::SendEx(std::string_view headers, const void* first, std::uint32_t first_length,
                     std::uint64_t total) {
  HeaderList send_headers;
  if (std::uint32_t error = send_headers.ApplyText(headers, HTTP_ADDREQ_FLAG_ADD); error != 0) {
    return Fail(error);
  }
  ResetTransfer();
  if (std::uint32_t error = CheckOnline(); error != 0) {
    stage_ = Stage::kFailed;
    failure_ = error;
    return Fail(error);
  }
  if (!Configure(send_headers, BodyKind::kUpload, nullptr, 0, total)) {
    stage_ = Stage::kFailed;
    failure_ = kernel::GetLastError();
    return false;
  }
  upload_total_ = total;
  // The first bytes must be taken before we return: the caller's buffer is only lent.
  upload_src_ = static_cast<const char*>(first);
  upload_left_ = first != nullptr ? first_length : 0;
  const bool started = Start(Goal::kUploadReady);
  // Taken by libcurl, or dropped because the server answered before wanting them.
  upload_taken_ = first != nullptr ? first_length : 0;
  upload_src_ = nullptr;
  upload_left_ = 0;
  return started;
}

bool Request::AuthRetryWanted() {
  if ((params_.flags & INTERNET_FLAG_NO_AUTH) != 0) return false;
  const Settings settings = GetSettings();
  const int status = head_.status();
  const bool proxy = status == 407;
  if (status != 401 && !proxy) return false;
  const std::string& user = proxy ? settings.proxy_user_name : settings.user_name;
  const std::string& password = proxy ? settings.proxy_password : settings.password;
  if (user.empty()) return false;
  // The upload carried credentials already: they are wrong, so the answer is the caller's.
  if (sent_head_.Find(proxy ? "Proxy-Authorization" : "Authorization", 0)) return false;
  const char* challenge = proxy ? "Proxy-Authenticate" : "WWW-Authenticate";
  long scheme = 0;
  if (head_.OffersScheme(challenge, "Digest")) {
    scheme = CURLAUTH_DIGEST;
  } else if (head_.OffersScheme(challenge, "Basic")) {
    scheme = CURLAUTH_BASIC;
  }
  if (scheme == 0) return false;
  std::string key = CredentialsKey(status, user, password);
  if (key == last_retry_key_) return false;  // signalled for these credentials already
  last_retry_key_ = std::move(key);
  (proxy ? upload_proxy_scheme_ : upload_server_scheme_) = scheme;
  return true;
}

}  // namespace inet::detail
