/*
 * Turns a request's connection, parameters, merged headers, session and settings into libcurl
 * easy-handle options, grouped into one function per concern. SetTransferRules and SetCookieStore
 * run once per request; the rest run before each send and set every option they own on each call,
 * often to null or 0, so nothing carries over from an earlier send on the same handle. Some groups
 * feed others: SetTarget reports whether redirects are followed, SetCertificateChecks returns
 * whether a check is relaxed, which SetConnectionReuse takes, and SetHeaders returns the list
 * libcurl keeps pointing at.
 */
#include "send_options.h"

#include <new>
#include <optional>

#include "tls_trust.h"

namespace inet::detail {
namespace {

// The curl tool's receive buffer: each chunk costs libcurl a poll and a recv, and with the
// 16 KiB default that overhead alone kept a 1 GiB read well below curl's throughput here.
constexpr long kReceiveBufferBytes = 100 * 1024;

std::string HostForUrl(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

}  // namespace

void SetTransferRules(CheckedOptions& options) {
  options.Set(CURLOPT_NOSIGNAL, 1L);
  options.Set(CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  // The debug callback tells us about connecting and what went out; verbose only feeds it.
  options.Set(CURLOPT_VERBOSE, 1L);
  options.Set(CURLOPT_NOPROGRESS, 0L);
  // Restricting redirects as well keeps a Location header from moving the transfer to any other
  // scheme libcurl supports.
  options.Set(CURLOPT_PROTOCOLS_STR, "http,https");
  options.Set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  options.Set(CURLOPT_PATH_AS_IS, 1L);
  options.Set(CURLOPT_MAXREDIRS, kMaxRedirects + 1);  // we stop at kMaxRedirects
  // Content encodings reach the caller untouched; chunked framing is removed.
  options.Set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
  options.Set(CURLOPT_HTTP_TRANSFER_DECODING, 1L);
  options.Set(CURLOPT_UNRESTRICTED_AUTH, 0L);
  // libcurl calls this for each new TLS context; SetCertificateChecks supplies the data pointer it
  // receives on each send.
  options.Set(CURLOPT_SSL_CTX_FUNCTION, &PrepareSslContext);
}

void SetCookieStore(CheckedOptions& options, CURLSH* cookie_share) {
  options.Set(CURLOPT_SHARE, cookie_share);
  options.Set(CURLOPT_COOKIEFILE, "");  // switches the cookie engine on, reads no file
}

std::string RequestUrl(const Connection& connection, const RequestParams& params) {
  const bool secure = (params.flags & INTERNET_FLAG_SECURE) != 0;
  const INTERNET_PORT port =
      connection.port() != INTERNET_INVALID_PORT_NUMBER
          ? connection.port()
          : (secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT);
  return std::string(secure ? "https" : "http") + "://" + HostForUrl(connection.host()) + ":" +
         std::to_string(port) + params.object_name;
}

bool SetTarget(CheckedOptions& options, const std::string& url, const RequestParams& params) {
  options.Set(CURLOPT_URL, url.c_str(), ERROR_INTERNET_INVALID_URL);
  options.Set(CURLOPT_HTTP_VERSION,
              static_cast<long>(params.http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1));
  const bool following = (params.flags & INTERNET_FLAG_NO_AUTO_REDIRECT) == 0;
  options.Set(CURLOPT_FOLLOWLOCATION, following ? 1L : 0L);
  return following;
}

void SetIdentity(CheckedOptions& options, const Session& session, const RequestParams& params) {
  options.Set(CURLOPT_USERAGENT, session.agent());
  // Null rather than an empty string clears any Referer an earlier send set on this handle.
  options.Set(CURLOPT_REFERER, params.referrer.empty() ? nullptr : params.referrer.c_str());
}

void SetMethodAndBody(CheckedOptions& options, const RequestParams& params, const SendBody& body) {
  // HTTPGET first clears whatever an earlier send left.
  options.Set(CURLOPT_HTTPGET, 1L);
  // The HEAD case below sets NOBODY, so every send first turns it off again.
  options.Set(CURLOPT_NOBODY, 0L);
  switch (body.kind) {
    case SendBody::Kind::kUpload:
      options.Set(CURLOPT_POST, 1L);
      // POST with null POSTFIELDS makes libcurl pull the body from the read callback, sized by
      // POSTFIELDSIZE_LARGE; it also drops a buffer an earlier kBuffer send set.
      options.Set(CURLOPT_POSTFIELDS, nullptr);
      options.Set(CURLOPT_POSTFIELDSIZE_LARGE, body.size);
      break;
    case SendBody::Kind::kBuffer:
      options.Set(CURLOPT_POST, 1L);
      // The size must come before COPYPOSTFIELDS, which copies that many bytes; without it,
      // libcurl would measure the data as a C string and stop at the first zero byte.
      options.Set(CURLOPT_POSTFIELDSIZE_LARGE, body.size);
      options.Set(CURLOPT_COPYPOSTFIELDS, body.data != nullptr ? body.data : "");
      break;
    case SendBody::Kind::kNone:
      if (params.verb == "HEAD") options.Set(CURLOPT_NOBODY, 1L);
      break;
  }
  const bool has_body = body.kind != SendBody::Kind::kNone;
  // POST without a body or GET with one goes out as a custom request: GET with an upload keeps the
  // POST setup above but writes GET on the request line. PUT is always custom.
  const bool standard_verb = ((params.verb == "GET" || params.verb == "HEAD") && !has_body) ||
                             (params.verb == "POST" && has_body);
  // Null clears a custom verb an earlier send left.
  options.Set(CURLOPT_CUSTOMREQUEST, standard_verb ? nullptr : params.verb.c_str());
}

SlistPtr SetHeaders(CheckedOptions& options, const HeaderList& merged, const RequestParams& params,
                    bool has_body) {
  // Empty until the first append succeeds; if an append throws, owner frees the lines added so
  // far.
  SlistPtr owner;
  auto append = [&](const std::string& line) {
    // On failure libcurl returns null and leaves the existing list intact, so owner still frees
    // it.
    curl_slist* head = curl_slist_append(owner.get(), line.c_str());
    if (head == nullptr) throw std::bad_alloc();
    if (!owner) owner.reset(head);  // later appends keep the same head
  };
  for (const auto& [name, value] : merged.entries()) {
    // libcurl reads "Name:" as "remove this header"; "Name;" sends it empty.
    append(value.empty() ? name + ";" : name + ": " + value);
  }
  if ((params.flags & INTERNET_FLAG_PRAGMA_NOCACHE) != 0 && !merged.Has("Pragma")) {
    append("Pragma: no-cache");
  }
  if (!merged.Has("Accept")) append("Accept: " + params.accept_types);
  // No default form type and no 100-continue round trip: only what the caller asked for.
  if (has_body && !merged.Has("Content-Type")) append("Content-Type:");
  if (!merged.Has("Expect")) append("Expect:");
  options.Set(CURLOPT_HTTPHEADER, owner.get());
  return owner;
}

void SetProxy(CheckedOptions& options, const Session& session, const std::string& host,
              bool secure) {
  // Unset lets libcurl read the environment; empty goes direct.
  const std::optional<std::string> proxy =
      session.proxy().ProxyFor(secure ? "https" : "http", host);
  options.Set(CURLOPT_PROXY, proxy ? proxy->c_str() : nullptr);
}

bool SetCertificateChecks(CheckedOptions& options, std::uint32_t security_flags) {
  std::uintptr_t relax = 0;
  if ((security_flags & SECURITY_FLAG_IGNORE_CERT_DATE_INVALID) != 0) relax |= kRelaxDates;
  if ((security_flags & SECURITY_FLAG_IGNORE_UNKNOWN_CA) != 0) relax |= kRelaxUnknownIssuer;
  const bool ignore_name = (security_flags & SECURITY_FLAG_IGNORE_CERT_CN_INVALID) != 0;
  // Peer verification stays on even when relaxing, so VerifyCertificate sees each fault and
  // forgives only the flagged kinds.
  options.Set(CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 checks the host name against the certificate; 0 skips that check.
  options.Set(CURLOPT_SSL_VERIFYHOST, ignore_name ? 0L : 2L);
  options.Set(CURLOPT_SSL_CTX_DATA, reinterpret_cast<void*>(relax));
  // With only SECURITY_FLAG_IGNORE_CERT_CN_INVALID, relax is 0 but this still returns true, so
  // reuse is still forbidden for that connection.
  return relax != 0 || ignore_name;
}

void SetConnectionReuse(CheckedOptions& options, std::uint32_t open_flags, bool checks_relaxed) {
  const bool reuse = (open_flags & INTERNET_FLAG_KEEP_CONNECTION) != 0 && !checks_relaxed;
  // FORBID_REUSE closes this connection after the transfer; FRESH_CONNECT keeps the transfer from
  // taking a cached one. Reuse needs both off.
  options.Set(CURLOPT_FORBID_REUSE, reuse ? 0L : 1L);
  options.Set(CURLOPT_FRESH_CONNECT, reuse ? 0L : 1L);
}

void SetTimeouts(CheckedOptions& options, const Settings& settings) {
  options.Set(CURLOPT_CONNECTTIMEOUT_MS,
              static_cast<long>(EffectiveTimeout(settings.connect_timeout_ms)));
}

CredentialUse SetCredentials(CheckedOptions& options, const Settings& settings,
                             std::uint32_t open_flags, long server_scheme, long proxy_scheme) {
  const bool may_authenticate = (open_flags & INTERNET_FLAG_NO_AUTH) == 0;
  CredentialUse use;
  use.server = may_authenticate && !settings.user_name.empty() && server_scheme != 0;
  use.proxy = may_authenticate && !settings.proxy_user_name.empty() && proxy_scheme != 0;
  // Null clears credentials an earlier send set.
  options.Set(CURLOPT_USERNAME, use.server ? settings.user_name.c_str() : nullptr);
  options.Set(CURLOPT_PASSWORD, use.server ? settings.password.c_str() : nullptr);
  // Without server credentials the scheme returns to CURLAUTH_BASIC, libcurl's default.
  options.Set(CURLOPT_HTTPAUTH, use.server ? server_scheme : CURLAUTH_BASIC);
  options.Set(CURLOPT_PROXYUSERNAME, use.proxy ? settings.proxy_user_name.c_str() : nullptr);
  options.Set(CURLOPT_PROXYPASSWORD, use.proxy ? settings.proxy_password.c_str() : nullptr);
  options.Set(CURLOPT_PROXYAUTH, use.proxy ? proxy_scheme : CURLAUTH_BASIC);
  return use;
}

}  // namespace inet::detail
