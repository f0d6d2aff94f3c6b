#include "transfer_coding.h"

#include <cstddef>

namespace inet::detail {
namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

bool DecodableTransferCoding(std::string_view value) noexcept {
  bool chunked_last = false;
  for (;;) {
    const std::size_t comma = value.find(',');
    const std::string_view coding = Trimmed(value.substr(0, comma));
    if (!coding.empty()) {
      if (chunked_last) return false;  // a coding after chunked: chunked isn't the last
      if (EqualsNoCase(coding, "chunked")) {
        chunked_last = true;
      } else if (!EqualsNoCase(coding, "identity")) {
        return false;
      }
    }
    if (comma == std::string_view::npos) return chunked_last;
    value.remove_prefix(comma + 1);
  }
}

}  // namespace inet::detail
