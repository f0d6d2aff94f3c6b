// Whether this layer can turn a response body with the given Transfer-Encoding into the entity's
// bytes. It decodes the chunked coding only, so the value must end in "chunked"; "identity"
// (a no-op) may stand before it; any other coding, or "chunked" anywhere but last, can't be
// decoded. Names compare case-insensitively, list elements are separated by commas with optional
// blanks, empty elements are skipped. Pure; any thread; never throws.
#pragma once

#include <string_view>

namespace inet::detail {

bool DecodableTransferCoding(std::string_view value) noexcept;

}  // namespace inet::detail
