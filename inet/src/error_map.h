// libcurl results turned into the layer's error numbers.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <string>

namespace inet::detail {

// The ERROR_INTERNET_... / ERROR_HTTP_... code for a failed transfer. `verify_result` is the
// OpenSSL verification result of the connection (CURLINFO_SSL_VERIFYRESULT), used to tell the
// certificate faults apart; `headers_seen` says whether any response header came in.
std::uint32_t MapCurlError(CURLcode code, long verify_result, bool headers_seen);

// The calling thread's library message for its last error (InternetGetLastResponseInfoA): `text`
// for the error number `code`. An empty text clears it. Any thread; throws only std::bad_alloc.
void SetLastLibraryMessage(std::uint32_t code, const char* text);
// The text kept last and the error number it came with (0 and empty: none).
const std::string& LastLibraryMessage(std::uint32_t& code) noexcept;

}  // namespace inet::detail
