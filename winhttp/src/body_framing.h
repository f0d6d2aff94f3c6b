// What a response's headers say about where its body starts and ends: the announced length
// (Content-Length) and the place of a partial body in the entity (Content-Range). Pure functions
// of the header texts, on any thread; they never throw and never allocate.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace winhttp {

// A Content-Length value: decimal digits only (blanks around them allowed), exactly, up to
// 2^63 - 1. A list of equal values ("42, 42", as some proxies merge duplicates) is that value.
// Anything else (a sign, other characters, no digit, a value out of range, a list of differing
// values) is no length at all: nullopt.
std::optional<std::uint64_t> ParseContentLength(std::string_view text) noexcept;

// A byte range of a 206 response: "bytes FIRST-LAST/COMPLETE" or "bytes FIRST-LAST/*".
struct ContentRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;                        // inclusive; at least `first`
  std::optional<std::uint64_t> complete_length;  // nullopt for "*"; when known, above `last`
};

// The unit is compared case-insensitively; numbers are decimal, up to 2^63 - 1. An unsatisfied
// range ("bytes */1000"), another unit, or anything malformed gives nullopt.
std::optional<ContentRange> ParseContentRange(std::string_view text) noexcept;

}  // namespace winhttp
