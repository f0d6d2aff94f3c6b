/*
 * Parses the Content-Length and Content-Range header texts into numbers, working only on
 * string_view slices so nothing is allocated. Small helpers trim spaces and tabs, read a run of
 * decimal digits with an overflow check, and compare a word ignoring ASCII case.
 * ParseContentLength splits the text at commas and needs every piece to be the same whole number.
 * ParseContentRange walks "bytes FIRST-LAST/COMPLETE" from left to right, each step removing what
 * it has read from the front of the view. No state is shared, so either function may run on any
 * thread.
 */
#include "body_framing.h"

#include <cstddef>

namespace winhttp {
namespace {

// The largest accepted value, 2^63 - 1, so any parsed number also fits a signed 64-bit integer.
constexpr std::uint64_t kMaxValue = 0x7FFFFFFFFFFFFFFFull;

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Reads decimal digits from the front of `text` (at least one); nullopt past kMaxValue.
std::optional<std::uint64_t> TakeNumber(std::string_view& text) {
  std::size_t i = 0;
  std::uint64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const auto digit = static_cast<std::uint64_t>(text[i] - '0');
    // Checks that value * 10 + digit stays within kMaxValue without computing it. Near the cap,
    // 922337203685477580 followed by 7 gives exactly kMaxValue, while followed by 8 it fails,
    // because (kMaxValue - 8) / 10 is 922337203685477579.
    if (value > (kMaxValue - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  // With no digit at the front, such as "-5" or "", nothing is consumed and there is no number.
  if (i == 0) return std::nullopt;
  text.remove_prefix(i);
  return value;
}

std::optional<std::uint64_t> WholeNumber(std::string_view text) {
  text = Trimmed(text);
  const std::optional<std::uint64_t> value = TakeNumber(text);
  // Text left after the digits, as in "12a" or "1 2", makes the whole value invalid.
  if (!value || !text.empty()) return std::nullopt;
  return value;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<std::uint64_t> ParseContentLength(std::string_view text) noexcept {
  std::optional<std::uint64_t> length;
  for (;;) {
    const std::size_t comma = text.find(',');
    // With no comma, substr takes the rest of the text. For "42, 42", both pieces give 42, so the
    // result is 42. "42,43" fails on the second piece, and "42," fails on its empty last piece.
    const std::optional<std::uint64_t> value = WholeNumber(text.substr(0, comma));
    if (!value || (length && *length != *value)) return std::nullopt;
    length = value;
    if (comma == std::string_view::npos) return length;
    text.remove_prefix(comma + 1);
  }
}

std::optional<ContentRange> ParseContentRange(std::string_view text) noexcept {
  text = Trimmed(text);
  const std::size_t space = text.find_first_of(" \t");
  if (space == std::string_view::npos || !EqualsNoCase(text.substr(0, space), "bytes"))
    return std::nullopt;
  text = Trimmed(text.substr(space));
  ContentRange range;
  const std::optional<std::uint64_t> first = TakeNumber(text);
  if (!first || text.empty() || text.front() != '-') return std::nullopt;
  text.remove_prefix(1);
  const std::optional<std::uint64_t> last = TakeNumber(text);
  if (!last || *last < *first || text.empty() || text.front() != '/') return std::nullopt;
  text.remove_prefix(1);
  range.first = *first;
  range.last = *last;
  if (text == "*") return range;
  const std::optional<std::uint64_t> complete = TakeNumber(text);
  // The complete length must exceed the last index: "bytes 0-499/500" is accepted, but "bytes
  // 0-499/499" is rejected.
  if (!complete || !text.empty() || *complete <= *last) return std::nullopt;
  range.complete_length = complete;
  return range;
}

}  // namespace winhttp
