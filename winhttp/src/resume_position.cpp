// The start position of a resume: one block before the end of the partial output file, so that
// the transfer has a whole block to compare with the server's bytes before it appends.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <system_error>

#include "kernel/thread_rules.h"
#include "winhttp/win_http.h"

namespace winhttp {

std::uint32_t TCustomWinHTTP::ResumePosition() const noexcept {
  OU_RULE_MAIN_THREAD("TCustomWinHTTP::ResumePosition");
  if (OutputFileName.empty()) return 0;
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(OutputFileName, error);
  const auto block = static_cast<std::uintmax_t>(TransferBufferSize.Value());
  if (error || size <= block) return 0;
  // Any start with a whole block after it is right; beyond 4 GiB the nearest one Read takes.
  return static_cast<std::uint32_t>(
      std::min<std::uintmax_t>(size - block, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace winhttp
