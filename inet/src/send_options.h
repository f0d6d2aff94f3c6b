// The libcurl options of a request, one group per concern: those fixed when the request is
// created, and those set again for every send from the request's parameters, headers and
// settings. Each group applies its options through a CheckedOptions, which keeps the first
// refusal; the caller checks it once the groups it needs have run.
//
// Threads: the thread that owns the easy handle behind `options` (the request's creator, or its
// transfer call). Owns nothing: values are copied by libcurl, except the header list, which the
// caller keeps (see SetHeaders).
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <string>

#include "checked_options.h"
#include "curl_global.h"
#include "header_text.h"
#include "request.h"
#include "session.h"
#include "settings.h"

namespace inet::detail {

// ---- fixed for the request's life

// Transfer rules of every request: no signals, the receive buffer, verbose output for the debug
// callback, progress calls, http and https only (also for redirects), paths as given, the
// redirect limit, content codings untouched, credentials never sent to another host, and the
// certificate checks' context callback.
void SetTransferRules(CheckedOptions& options);

// Switches the cookie engine on with the session's shared cookie store (no file is read).
void SetCookieStore(CheckedOptions& options, CURLSH* cookie_share);

// ---- set for every send

// The request's own URL: every send starts there, whatever an earlier send was redirected to.
std::string RequestUrl(const Connection& connection, const RequestParams& params);

// The URL (refused: ERROR_INTERNET_INVALID_URL), the HTTP version and whether redirects are
// followed (returned).
bool SetTarget(CheckedOptions& options, const std::string& url, const RequestParams& params);

// User-Agent (the session's) and Referer (the request's); each absent when empty.
void SetIdentity(CheckedOptions& options, const Session& session, const RequestParams& params);

// The body a send carries: none, a buffer that libcurl copies (it may need it again for an
// authentication round trip or a 307), or an upload of `size` bytes that the read callback
// streams.
struct SendBody {
  enum class Kind { kNone, kBuffer, kUpload };
  Kind kind = Kind::kNone;
  const void* data = nullptr;  // kBuffer; null: an empty body
  curl_off_t size = 0;         // kBuffer: the data's length; kUpload: the total announced
};

// The method and body: GET, HEAD or POST as libcurl knows them, any other verb as a custom
// request. Clears whatever an earlier send left.
void SetMethodAndBody(CheckedOptions& options, const RequestParams& params, const SendBody& body);

// The header lines: `merged` (the request's and this send's), Pragma for
// INTERNET_FLAG_PRAGMA_NOCACHE, Accept, and nothing of libcurl's own defaults (no form type, no
// 100-continue). Returns the list libcurl now points to: the caller keeps it alive until the
// transfer ends or libcurl gets another list. Throws std::bad_alloc.
SlistPtr SetHeaders(CheckedOptions& options, const HeaderList& merged, const RequestParams& params,
                    bool has_body);

// The proxy for the request's scheme and host: named, direct, or the environment's.
void SetProxy(CheckedOptions& options, const Session& session, const std::string& host,
              bool secure);

// Certificate verification, relaxed only by the SECURITY_FLAG_... bits in `security_flags`.
// Returns whether any check is relaxed.
bool SetCertificateChecks(CheckedOptions& options, std::uint32_t security_flags);

// Connections are reused within the session only with INTERNET_FLAG_KEEP_CONNECTION, and never
// when a certificate check was relaxed (libcurl can't tell such a connection from a fully
// verified one).
void SetConnectionReuse(CheckedOptions& options, std::uint32_t open_flags, bool checks_relaxed);

// The connect time-out; the send and receive time-outs are the drive loop's.
void SetTimeouts(CheckedOptions& options, const Settings& settings);

// Which credentials a send offers.
struct CredentialUse {
  bool server = false;
  bool proxy = false;
};

// Server and proxy credentials from `settings`, offered with the CURLAUTH_... schemes given
// (0: not offered), unless INTERNET_FLAG_NO_AUTH is in `open_flags` or the user name is empty.
CredentialUse SetCredentials(CheckedOptions& options, const Settings& settings,
                             std::uint32_t open_flags, long server_scheme, long proxy_scheme);

}  // namespace inet::detail
