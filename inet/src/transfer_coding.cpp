/*
 * Decides in one pass over the comma-separated Transfer-Encoding elements whether chunked decoding
 * alone can undo them.
 */
#include "transfer_coding.h"

#include <cstddef>

#include "header_text.h"

namespace inet::detail {

bool DecodableTransferCoding(std::string_view value) noexcept {
  bool chunked_last = false;
  for (;;) {
    const std::size_t comma = value.find(',');
    const std::string_view coding = TrimBlanks(value.substr(0, comma));
    if (!coding.empty()) {
      if (chunked_last) return false;  // a coding after chunked: chunked isn't the last
      if (EqualsIgnoreCase(coding, "chunked")) {
        chunked_last = true;
      } else if (!EqualsIgnoreCase(coding, "identity")) {
        return false;
      }
    }
    // "identity, chunked" ends true; "chunked, gzip" already returned false at gzip.
    if (comma == std::string_view::npos) return chunked_last;
    value.remove_prefix(comma + 1);
  }
}

}  // namespace inet::detail
