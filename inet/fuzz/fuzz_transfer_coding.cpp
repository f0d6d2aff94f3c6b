// libFuzzer target: a Transfer-Encoding value. DecodableTransferCoding must agree with a plain
// reading of its contract (elements split at commas, blanks trimmed, empty ones skipped, names
// without case; decodable when the last is "chunked" and all before it are "identity"), and its
// answer must not change with the letter case or with an "identity" put in front.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "testsupport/fuzz_require.h"
#include "transfer_coding.h"

namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return lower;
}

bool Expected(std::string_view value) {
  std::vector<std::string> codings;
  for (;;) {
    const std::size_t comma = value.find(',');
    const std::string_view element = Trim(value.substr(0, comma));
    if (!element.empty()) codings.push_back(Lower(element));
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  if (codings.empty() || codings.back() != "chunked") return false;
  for (std::size_t i = 0; i + 1 < codings.size(); ++i) {
    if (codings[i] != "identity") return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string value(reinterpret_cast<const char*>(data), size);
  const bool decodable = inet::detail::DecodableTransferCoding(value);
  REQUIRE(decodable == Expected(value));

  std::string upper = value;
  for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  REQUIRE(inet::detail::DecodableTransferCoding(upper) == decodable);
  REQUIRE(inet::detail::DecodableTransferCoding("Identity, " + value) == decodable);
  return 0;
}
