// libFuzzer target: the Content-Length and Content-Range values of a response. The input is
// parsed as both header texts; its first bytes also give numbers that are formatted the way a
// server writes them and must parse back. What is accepted must be well-formed and consistent
// (a range's last byte at or after its first, the complete length beyond the last byte, every
// number at most 2^63 - 1); what a server writes correctly must be accepted.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "body_framing.h"
#include "testsupport/fuzz_require.h"

namespace {

using winhttp::ContentRange;
using winhttp::ParseContentLength;
using winhttp::ParseContentRange;

constexpr std::uint64_t kMax = 0x7FFFFFFFFFFFFFFFull;

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The value of a text of decimal digits only; nullopt for anything else or above kMax.
std::optional<std::uint64_t> Digits(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The index-th 8 bytes of the input as a number (missing bytes read as 0).
std::uint64_t Word(const std::uint8_t* data, std::size_t size, std::size_t index) {
  std::uint8_t bytes[8] = {};
  if (size > index * 8)
    std::memcpy(bytes, data + index * 8, std::min<std::size_t>(8, size - index * 8));
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

bool Same(const std::optional<ContentRange>& a, const std::optional<ContentRange>& b) {
  if (!a || !b) return a.has_value() == b.has_value();
  return a->first == b->first && a->last == b->last && a->complete_length == b->complete_length;
}

std::string CaseMapped(std::string text, bool upper) {
  for (char& c : text) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string RangeText(std::uint64_t first, std::uint64_t last,
                      std::optional<std::uint64_t> complete) {
  return "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
         (complete ? std::to_string(*complete) : std::string("*"));
}

void CheckContentLength(const std::string& text, std::uint64_t number) {
  // Accepted: every comma-separated element is the same number, in digits.
  if (const std::optional<std::uint64_t> length = ParseContentLength(text)) {
    REQUIRE(*length <= kMax);
    std::string_view rest = text;
    for (;;) {
      const std::size_t comma = rest.find(',');
      REQUIRE(Digits(Trim(rest.substr(0, comma))) == length);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  // Plain digits in range are always a length.
  if (const std::optional<std::uint64_t> digits = Digits(text)) {
    REQUIRE(ParseContentLength(text) == digits);
  }
  // Any number as a server writes it, alone, padded, or repeated by a proxy.
  const std::string decimal = std::to_string(number);
  const std::optional<std::uint64_t> expected =
      number <= kMax ? std::optional<std::uint64_t>(number) : std::nullopt;
  REQUIRE(ParseContentLength(decimal) == expected);
  REQUIRE(ParseContentLength(" " + decimal + "\t") == expected);
  REQUIRE(ParseContentLength(decimal + ", " + decimal) == expected);
  REQUIRE(!ParseContentLength(decimal + ", " + std::to_string(number ^ 1)));
}

void CheckContentRange(const std::string& text, std::uint64_t first, std::uint64_t last,
                       std::uint64_t complete) {
  const std::optional<ContentRange> range = ParseContentRange(text);
  if (range) {
    REQUIRE(range->first <= range->last && range->last <= kMax);
    if (range->complete_length) {
      REQUIRE(*range->complete_length > range->last && *range->complete_length <= kMax);
    }
    REQUIRE(Same(ParseContentRange(RangeText(range->first, range->last, range->complete_length)),
                 range));
  }
  // The unit compares without case; nothing else has letters.
  REQUIRE(Same(ParseContentRange(CaseMapped(text, true)), range));
  REQUIRE(Same(ParseContentRange(CaseMapped(text, false)), range));

  // Numbers as a server writes them: valid exactly when they fit and are in order.
  const bool fits = first <= kMax && last <= kMax && first <= last;
  const std::optional<ContentRange> star = ParseContentRange(RangeText(first, last, std::nullopt));
  REQUIRE(star.has_value() == fits);
  if (star) REQUIRE(star->first == first && star->last == last && !star->complete_length);
  const std::optional<ContentRange> full = ParseContentRange(RangeText(first, last, complete));
  REQUIRE(full.has_value() == (fits && complete <= kMax && complete > last));
  if (full) REQUIRE(full->complete_length == complete);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CheckContentLength(text, Word(data, size, 0));
  CheckContentRange(text, Word(data, size, 0), Word(data, size, 1), Word(data, size, 2));
  return 0;
}
