/*
 * Records the first option an easy handle refuses, with the refusal's error number and libcurl's
 * name for the option, so that later settings are skipped and the caller can report which one
 * failed.
 */
#include "checked_options.h"

#include "kernel/last_error.h"

namespace inet::detail {

void CheckedOptions::Record(CURLoption option, CURLcode code,
                            std::uint32_t refusal_error) noexcept {
  if (code == CURLE_OK) return;
  refused_ = true;
  error_ = code == CURLE_OUT_OF_MEMORY ? kernel::ERROR_NOT_ENOUGH_MEMORY : refusal_error;
  const curl_easyoption* described = curl_easy_option_by_id(option);
  refused_name_ = described != nullptr ? described->name : "unknown option";
}

}  // namespace inet::detail
