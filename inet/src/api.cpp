// The exported functions: argument checks, handle look-up, the per-request call guard and the
// conversion of std::bad_alloc into ERROR_NOT_ENOUGH_MEMORY. The work is done by the objects.
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "error_map.h"
#include "fail.h"
#include "handle_table.h"
#include "inet/wininet.h"
#include "offline_state.h"
#include "options.h"
#include "request.h"
#include "session.h"

namespace inet {
namespace {

using detail::Fail;
using detail::FailNull;
using detail::HandleKind;
using detail::HandleObject;

// The length that means "read up to the NUL". TextArgument and the HttpSendRequestA/ExA checks
// both test against it, so those calls accept a null text with this length as empty.
constexpr std::uint32_t kNulTerminated = 0xFFFFFFFF;

// A null text gives an empty view whatever the length. Any length other than kNulTerminated is
// taken as a byte count, so the view can hold NULs.
std::string_view TextArgument(const char* text, std::uint32_t length) {
  if (text == nullptr) return {};
  if (length == kNulTerminated) return text;
  return std::string_view(text, length);
}

// Looks the handle up and checks its kind before casting. The static cast is sound only because
// the kind matched, so each kind must stay paired with its class. Both failures return null with
// the last error already set, so callers just return.
template <typename T>
std::shared_ptr<T> FindAs(HINTERNET handle, HandleKind kind) {
  auto object = detail::FindHandle(handle);
  if (!object) {
    kernel::SetLastError(kernel::ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (object->kind() != kind) {
    kernel::SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    return nullptr;
  }
  return std::static_pointer_cast<T>(object);
}

// Runs `call` on the request of `handle` with the call guard held.
template <typename Call>
bool WithRequest(HINTERNET handle, Call&& call) {
  auto request = FindAs<detail::Request>(handle, HandleKind::kRequest);
  if (!request) return false;
  // Cancelled (or closed meanwhile): nothing new starts, so no call can block after the stop.
  if (request->closed()) return Fail(ERROR_INTERNET_OPERATION_CANCELLED);
  // When TryEnter refuses, the call fails at once with ERROR_INTERNET_INCORRECT_HANDLE_STATE
  // instead of waiting.
  if (!request->TryEnter()) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  // The guard's destructor pairs Leave with the successful TryEnter on every exit, including the
  // bad_alloc path and any other exception thrown by `call`.
  struct Guard {
    detail::Request& request;
    ~Guard() { request.Leave(); }
  } guard{*request};
  try {
    return call(*request);
  } catch (const std::bad_alloc&) {
    return Fail(kernel::ERROR_NOT_ENOUGH_MEMORY);
  }
}

// Callers pass the new object itself, whose callback was copied from its parent at construction.
// So a callback set on the parent beforehand receives HANDLE_CREATED for the child.
void NotifyCreated(const HandleObject& parent, HINTERNET handle, std::uintptr_t context) {
  detail::Notice notice = detail::HandleNotice(INTERNET_STATUS_HANDLE_CREATED, handle);
  detail::DeliverNotice(parent.callback(), handle, context, notice);
}

// Rejects controls, space, DEL, non-ASCII bytes and the characters that would end or change the
// authority of a URL. For example, "host.example" passes but "a@b" and "a b" fail. The byte test
// comes first, so a NUL never reaches strchr, which would match its terminator.
bool IsValidHostName(std::string_view host) {
  if (host.empty()) return false;
  for (char c : host) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || std::strchr("/\\?#@[]", c) != nullptr) return false;
  }
  return true;
}

// Checks that the verb is an HTTP token: printable ASCII without separators. "GET" and "PROPFIND"
// pass, while "GET /" fails on the space.
bool IsToken(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || std::strchr("()<>@,;:\\\"/[]?={}", c) != nullptr) {
      return false;
    }
  }
  return true;
}

// Percent-escapes what may not stand in a request line; "%" stays (it starts escapes).
std::string EscapeObjectName(std::string_view object) {
  // Each nibble indexes kHex, so a space (0x20) becomes "%20" and byte 0xE9 becomes "%E9".
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  // A missing leading slash is added, so "" becomes "/" and "index.html" becomes "/index.html".
  if (object.empty() || object.front() != '/') escaped.push_back('/');
  for (char c : object) {
    const auto byte = static_cast<unsigned char>(c);
    // Controls, space, DEL, every byte above 0x7E (so each byte of a UTF-8 sequence) and the
    // listed characters are escaped.
    if (byte <= 0x20 || byte >= 0x7F || std::strchr("\"<>\\^`{|}#", c) != nullptr) {
      escaped.push_back('%');
      escaped.push_back(kHex[byte >> 4]);
      escaped.push_back(kHex[byte & 0xF]);
    } else {
      escaped.push_back(c);
    }
  }
  return escaped;
}

std::string JoinAcceptTypes(const char** accept_types) {
  std::string joined;
  for (const char** type = accept_types; type != nullptr && *type != nullptr; ++type) {
    if (**type == '\0') continue;
    if (!joined.empty()) joined += ", ";
    joined += *type;
  }
  return joined.empty() ? "*/*" : joined;
}

// The handle and everything under it, children before their parent.
void CollectTree(const std::shared_ptr<HandleObject>& object,
                 std::vector<std::shared_ptr<HandleObject>>& tree) {
  // Post-order walk: each child's subtree lands before the child, so the handle passed in ends up
  // last, which InternetCloseHandle relies on.
  for (const auto& child : object->Children()) CollectTree(child, tree);
  tree.push_back(object);
}

}  // namespace

HINTERNET InternetOpenA(const char* agent, std::uint32_t access_type, const char* proxy,
                        const char* proxy_bypass, std::uint32_t flags) {
  // libcurl's global set-up must succeed before any session is made; a failure is reported as an
  // internal error.
  if (!detail::EnsureCurlInitialised()) return FailNull(ERROR_INTERNET_INTERNAL_ERROR);
  try {
    auto config = detail::ProxyConfig::Parse(access_type, proxy, proxy_bypass);
    if (!config) return FailNull(kernel::ERROR_INVALID_PARAMETER);
    auto session =
        detail::Session::Create(agent, std::move(*config), (flags & INTERNET_FLAG_OFFLINE) != 0);
    if (!session) return nullptr;  // the last error says why
    // No HANDLE_CREATED notice goes out for a session, since no callback can be set on it before
    // its handle exists.
    return detail::RegisterHandle(session);
  } catch (const std::bad_alloc&) {
    return FailNull(kernel::ERROR_NOT_ENOUGH_MEMORY);
  }
}

// Works on any handle kind and returns the previous callback. Children already open keep the
// callback they copied when they were created; only children created later inherit the new one.
INTERNET_STATUS_CALLBACK InternetSetStatusCallback(HINTERNET handle,
                                                   INTERNET_STATUS_CALLBACK callback) {
  auto object = detail::FindHandle(handle);
  if (!object) {
    kernel::SetLastError(kernel::ERROR_INVALID_HANDLE);
    return INTERNET_INVALID_STATUS_CALLBACK;
  }
  return object->SetCallback(callback);
}

HINTERNET InternetConnectA(HINTERNET internet, const char* server_name, INTERNET_PORT port,
                           const char* user_name, const char* password, std::uint32_t service,
                           std::uint32_t, std::uintptr_t context) {
  try {
    auto session = FindAs<detail::Session>(internet, HandleKind::kSession);
    if (!session) return nullptr;
    if (service != INTERNET_SERVICE_HTTP) return FailNull(kernel::ERROR_INVALID_PARAMETER);
    std::string host = server_name != nullptr ? server_name : "";
    // Brackets around an IPv6 literal are stripped, so "[::1]" is checked as "::1". "[]" (size 2)
    // is left as is and then fails the check, which rejects '[' and ']'.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
      host = host.substr(1, host.size() - 2);
    }
    if (!IsValidHostName(host)) return FailNull(ERROR_INTERNET_INVALID_URL);
    auto connection = std::make_shared<detail::Connection>(session, std::move(host), port, context);
    // Credentials are stored only when a nonempty user name is given, and the password then
    // defaults to empty. Without a user name, a given password is dropped.
    if (user_name != nullptr && *user_name != '\0') {
      connection->EditSettings([&](detail::Settings& settings) {
        settings.user_name = user_name;
        settings.password = password != nullptr ? password : "";
      });
    }
    // The child joins the session before it is registered, so a concurrent close of the session
    // can list it. If the close won the race, the re-check below undoes the registration.
    session->AddChild(connection);
    HINTERNET handle = detail::RegisterHandle(connection);
    // Closed meanwhile from another thread: the new child must not outlive its parent.
    if (session->closed()) {
      detail::UnregisterHandle(handle);
      return FailNull(ERROR_INTERNET_OPERATION_CANCELLED);
    }
    NotifyCreated(*connection, handle, context);
    return handle;
  } catch (const std::bad_alloc&) {
    return FailNull(kernel::ERROR_NOT_ENOUGH_MEMORY);
  }
}

HINTERNET HttpOpenRequestA(HINTERNET connect, const char* verb, const char* object_name,
                           const char* version, const char* referrer, const char** accept_types,
                           std::uint32_t flags, std::uintptr_t context) {
  try {
    auto connection = FindAs<detail::Connection>(connect, HandleKind::kConnection);
    if (!connection) return nullptr;
    detail::RequestParams params;
    // A null or empty verb defaults to GET.
    params.verb = verb != nullptr && *verb != '\0' ? verb : "GET";
    if (!IsToken(params.verb)) return FailNull(kernel::ERROR_INVALID_PARAMETER);
    const std::string_view version_text = version != nullptr ? version : "";
    // Only these exact strings are accepted, with empty or null meaning HTTP/1.1, so "HTTP/2" and
    // "http/1.1" both fail.
    if (version_text.empty() || version_text == "HTTP/1.1") {
      params.http10 = false;
    } else if (version_text == "HTTP/1.0") {
      params.http10 = true;
    } else {
      return FailNull(kernel::ERROR_INVALID_PARAMETER);
    }
    params.object_name = EscapeObjectName(object_name != nullptr ? object_name : "");
    params.referrer = referrer != nullptr ? referrer : "";
    // A CR or LF would start a new line in the request header block, so either is refused here and
    // in the accept types.
    if (params.referrer.find_first_of("\r\n") != std::string::npos) {
      return FailNull(kernel::ERROR_INVALID_PARAMETER);
    }
    params.accept_types = JoinAcceptTypes(accept_types);
    if (params.accept_types.find_first_of("\r\n") != std::string::npos) {
      return FailNull(kernel::ERROR_INVALID_PARAMETER);
    }
    params.flags = flags;
    auto request = detail::Request::Create(connection, std::move(params), context);
    if (!request) return nullptr;  // the last error says why
    connection->AddChild(request);
    HINTERNET handle = detail::RegisterHandle(request);
    // This is the same close race as in InternetConnectA, checked against the connection.
    if (connection->closed()) {
      detail::UnregisterHandle(handle);
      return FailNull(ERROR_INTERNET_OPERATION_CANCELLED);
    }
    // A request's notices use NoticeContext() rather than the `context` argument, both here and
    // when it closes.
    NotifyCreated(*request, handle, request->NoticeContext());
    return handle;
  } catch (const std::bad_alloc&) {
    return FailNull(kernel::ERROR_NOT_ENOUGH_MEMORY);
  }
}

bool InternetSetOptionA(HINTERNET handle, std::uint32_t option, const void* buffer,
                        std::uint32_t length) {
  std::shared_ptr<HandleObject> object;
  // A null handle is not an error: SetOption then receives a null object.
  if (handle != nullptr) {
    object = detail::FindHandle(handle);
    if (!object) return Fail(kernel::ERROR_INVALID_HANDLE);
  }
  try {
    return detail::SetOption(object.get(), option, buffer, length);
  } catch (const std::bad_alloc&) {
    return Fail(kernel::ERROR_NOT_ENOUGH_MEMORY);
  }
}

bool InternetQueryOptionA(HINTERNET handle, std::uint32_t option, void* buffer,
                          std::uint32_t* length) {
  // `length` is required even when the caller only asks for the needed size.
  if (length == nullptr) return Fail(kernel::ERROR_INVALID_PARAMETER);
  std::shared_ptr<HandleObject> object;
  if (handle != nullptr) {
    object = detail::FindHandle(handle);
    if (!object) return Fail(kernel::ERROR_INVALID_HANDLE);
  }
  try {
    return detail::QueryOption(object.get(), option, buffer, length);
  } catch (const std::bad_alloc&) {
    return Fail(kernel::ERROR_NOT_ENOUGH_MEMORY);
  }
}

// Only the reserved value is checked before the process offline state is cleared; the first two
// arguments are not read.
bool InternetGoOnline(const char*, std::uintptr_t, std::uint32_t reserved) {
  if (reserved != 0) return Fail(kernel::ERROR_INVALID_PARAMETER);
  detail::SetProcessOffline(false);
  return true;
}

bool HttpAddRequestHeadersA(HINTERNET request, const char* headers, std::uint32_t length,
                            std::uint32_t modifiers) {
  // A null header text is allowed only with length 0, whereas HttpSendRequestA also allows
  // kNulTerminated.
  if (headers == nullptr && length != 0) return Fail(kernel::ERROR_INVALID_PARAMETER);
  return WithRequest(request, [&](detail::Request& r) {
    return r.AddHeaders(TextArgument(headers, length), modifiers);
  });
}

bool HttpSendRequestA(HINTERNET request, const char* headers, std::uint32_t headers_length,
                      const void* optional, std::uint32_t optional_length) {
  if (headers == nullptr && headers_length != 0 && headers_length != kNulTerminated) {
    return Fail(kernel::ERROR_INVALID_PARAMETER);
  }
  if (optional == nullptr && optional_length != 0) return Fail(kernel::ERROR_INVALID_PARAMETER);
  return WithRequest(request, [&](detail::Request& r) {
    return r.Send(TextArgument(headers, headers_length), optional, optional_length);
  });
}

bool HttpSendRequestExA(HINTERNET request, INTERNET_BUFFERSA* buffers_in,
                        INTERNET_BUFFERSA* buffers_out, std::uint32_t, std::uintptr_t) {
  // Any non-null buffers_out is refused.
  if (buffers_out != nullptr) return Fail(kernel::ERROR_INVALID_PARAMETER);
  if (buffers_in != nullptr) {
    // Both the current structure size and the legacy size pass. A chained buffer is refused, and
    // so is a first chunk longer than the announced total: 10 bytes against a total of 5 fail.
    const bool size_ok = buffers_in->dwStructSize == sizeof(INTERNET_BUFFERSA) ||
                         buffers_in->dwStructSize == kInternetBuffersLegacySize;
    if (!size_ok || buffers_in->Next != nullptr ||
        (buffers_in->lpvBuffer == nullptr && buffers_in->dwBufferLength != 0) ||
        buffers_in->dwBufferLength > buffers_in->dwBufferTotal ||
        (buffers_in->lpcszHeader == nullptr && buffers_in->dwHeadersLength != 0 &&
         buffers_in->dwHeadersLength != kNulTerminated)) {
      return Fail(kernel::ERROR_INVALID_PARAMETER);
    }
  }
  return WithRequest(request, [&](detail::Request& r) {
    // Without input buffers, the send carries no headers, no body and a total of 0.
    if (buffers_in == nullptr) return r.SendEx({}, nullptr, 0, 0);
    return r.SendEx(TextArgument(buffers_in->lpcszHeader, buffers_in->dwHeadersLength),
                    buffers_in->lpvBuffer, buffers_in->dwBufferLength, buffers_in->dwBufferTotal);
  });
}

bool InternetWriteFile(HINTERNET request, const void* buffer, std::uint32_t count,
                       std::uint32_t* written) {
  // After the argument checks, *written is set to 0 before the handle is looked up, so it reads 0
  // on every later failure; InternetReadFile does the same with *read.
  if (written == nullptr || (buffer == nullptr && count != 0)) {
    return Fail(kernel::ERROR_INVALID_PARAMETER);
  }
  *written = 0;
  return WithRequest(request, [&](detail::Request& r) { return r.Write(buffer, count, written); });
}

bool HttpEndRequestA(HINTERNET request, INTERNET_BUFFERSA* buffers_out, std::uint32_t,
                     std::uintptr_t) {
  if (buffers_out != nullptr) return Fail(kernel::ERROR_INVALID_PARAMETER);
  return WithRequest(request, [&](detail::Request& r) { return r.End(); });
}

bool HttpQueryInfoA(HINTERNET request, std::uint32_t info_level, void* buffer,
                    std::uint32_t* length, std::uint32_t* index) {
  if (length == nullptr) return Fail(kernel::ERROR_INVALID_PARAMETER);
  return WithRequest(
      request, [&](detail::Request& r) { return r.Query(info_level, buffer, length, index); });
}

bool InternetReadFile(HINTERNET request, void* buffer, std::uint32_t count, std::uint32_t* read) {
  if (read == nullptr || (buffer == nullptr && count != 0)) {
    return Fail(kernel::ERROR_INVALID_PARAMETER);
  }
  *read = 0;
  return WithRequest(request, [&](detail::Request& r) { return r.Read(buffer, count, read); });
}

// Works on any handle kind and only marks and wakes. Blocked or later calls then fail on their
// own, through closed() in WithRequest or inside the request.
bool InternetCancelCalls(HINTERNET handle) {
  auto object = detail::FindHandle(handle);
  if (!object) return Fail(kernel::ERROR_INVALID_HANDLE);
  object->CancelCalls();
  return true;
}

bool InternetCloseHandle(HINTERNET handle) {
  auto object = detail::FindHandle(handle);
  if (!object) return Fail(kernel::ERROR_INVALID_HANDLE);
  std::vector<std::shared_ptr<HandleObject>> tree;
  std::vector<std::shared_ptr<HandleObject>> closed;
  try {
    CollectTree(object, tree);  // allocates; nothing is closed yet if it fails
    closed.reserve(tree.size());
  } catch (const std::bad_alloc&) {
    return Fail(kernel::ERROR_NOT_ENOUGH_MEMORY);
  }
  // From here on nothing allocates.
  for (auto& item : tree) {
    // UnregisterHandle and MarkClosed each succeed only once per object, so when two threads close
    // overlapping trees, each object lands in at most one closed list and gets one closing notice.
    if (detail::UnregisterHandle(item->handle()) && item->MarkClosed()) closed.push_back(item);
  }
  // The handle passed in is the tree's last entry, so closed.back() equals it only if this thread
  // closed it.
  if (closed.empty() || closed.back() != object) {
    return Fail(kernel::ERROR_INVALID_HANDLE);  // closed by another thread meanwhile
  }
  // Notices go out once everything is closed, so a throwing callback can't leave half a tree.
  for (const auto& gone : closed) {
    // Requests report their notice context; the other kinds report the context they were created
    // with.
    const std::uintptr_t context = gone->kind() == HandleKind::kRequest
                                       ? static_cast<detail::Request&>(*gone).NoticeContext()
                                       : gone->context();
    detail::Notice notice = detail::HandleNotice(INTERNET_STATUS_HANDLE_CLOSING, gone->handle());
    detail::DeliverNotice(gone->callback(), gone->handle(), context, notice);
  }
  return true;
}

bool InternetGetLastResponseInfoA(std::uint32_t* error, char* buffer, std::uint32_t* length) {
  // *length is read before anything is written, so it must hold the buffer size on entry.
  if (error == nullptr || length == nullptr || (buffer == nullptr && *length != 0))
    return Fail(kernel::ERROR_INVALID_PARAMETER);
  std::uint32_t code = 0;
  // The reference points at this thread's own message, which stays unchanged until this thread
  // sets a new one.
  const std::string& text = detail::LastLibraryMessage(code);
  *error = code;
  if (text.empty()) {
    // An empty message still writes a terminating NUL when the buffer has room, and reports length
    // 0.
    if (*length != 0) buffer[0] = '\0';
    *length = 0;
    return true;
  }
  // `needed` counts the NUL. A 5-character message needs 6: a short buffer gets *length = 6 and
  // ERROR_INSUFFICIENT_BUFFER, and success gets *length = 5.
  const auto needed = static_cast<std::uint32_t>(text.size() + 1);
  if (*length < needed) {
    *length = needed;
    return Fail(kernel::ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(buffer, text.c_str(), needed);
  *length = needed - 1;
  return true;
}

}  // namespace inet
