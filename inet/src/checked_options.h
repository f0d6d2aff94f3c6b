// Options set on a libcurl easy handle with every refusal kept: the first option libcurl refuses
// is recorded with its name, and the options after it are not even tried, so a set-up either
// applied everything it was asked to or says which option failed. libcurl refuses, for example,
// any text longer than its input limit (8,000,000 bytes) and options it was built without.
//
// Owns nothing: the easy handle is the caller's. One set-up at a time, on the thread that owns
// the easy handle (a request's transfer call, or the request's creation). Never throws.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <type_traits>

#include "inet/wininet.h"

namespace inet::detail {

class CheckedOptions {
 public:
  explicit CheckedOptions(CURL* easy) noexcept : easy_(easy) {}
  CheckedOptions(const CheckedOptions&) = delete;
  CheckedOptions& operator=(const CheckedOptions&) = delete;

  // curl_easy_setopt(option, value) unless an earlier option was refused. A refusal fails the
  // set-up with `refusal_error` (ERROR_NOT_ENOUGH_MEMORY when libcurl ran out of memory).
  // Numbers must be long, unsigned long (CURLAUTH_... bits) or curl_off_t, as libcurl reads
  // them: the type checks of curl_easy_setopt can't see through this call.
  template <typename Value>
  void Set(CURLoption option, Value value,
           std::uint32_t refusal_error = ERROR_INTERNET_INTERNAL_ERROR) noexcept {
    static_assert(!(std::is_integral_v<Value> || std::is_enum_v<Value>) ||
                      std::is_same_v<Value, long> || std::is_same_v<Value, unsigned long> ||
                      std::is_same_v<Value, curl_off_t>,
                  "libcurl reads numbers as long, unsigned long or curl_off_t");
    if (refused_) return;
    Record(option, curl_easy_setopt(easy_, option, value), refusal_error);
  }

  bool ok() const noexcept { return !refused_; }
  // The error number of the first refusal; 0 while none.
  std::uint32_t error() const noexcept { return error_; }
  // libcurl's name of the first refused option ("USERAGENT", ...), for diagnosis; null while
  // none.
  const char* refused_name() const noexcept { return refused_name_; }

 private:
  void Record(CURLoption option, CURLcode code, std::uint32_t refusal_error) noexcept;

  CURL* const easy_;
  bool refused_ = false;
  std::uint32_t error_ = 0;
  const char* refused_name_ = nullptr;
};

}  // namespace inet::detail
