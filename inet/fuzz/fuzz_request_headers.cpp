// libFuzzer target: request header text as HttpAddRequestHeadersA takes it (the transfer
// component's AddHeaders lines come from a form file). The text is applied to a header list
// twice, with modifiers the first byte chooses. Whatever the text, every header in the list must
// have a token name and a value without CR, LF or NUL: nothing may smuggle a line into the request.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "header_text.h"
#include "inet/wininet.h"
#include "testsupport/fuzz_require.h"

namespace {

using inet::detail::HeaderList;

constexpr std::uint32_t kModifiers[] = {
    0,
    inet::HTTP_ADDREQ_FLAG_ADD,
    inet::HTTP_ADDREQ_FLAG_ADD_IF_NEW,
    inet::HTTP_ADDREQ_FLAG_REPLACE,
    inet::HTTP_ADDREQ_FLAG_REPLACE | inet::HTTP_ADDREQ_FLAG_ADD,
    inet::HTTP_ADDREQ_FLAG_COALESCE_WITH_COMMA,
    inet::HTTP_ADDREQ_FLAG_COALESCE_WITH_SEMICOLON,
    inet::HTTP_ADDREQ_FLAG_ADD | inet::HTTP_ADDREQ_FLAG_COALESCE_WITH_COMMA,
};
constexpr std::size_t kModifierCount = sizeof kModifiers / sizeof kModifiers[0];

void CheckEntries(const HeaderList& list) {
  for (const auto& [name, value] : list.entries()) {
    REQUIRE(inet::detail::IsHeaderName(name));
    REQUIRE(value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
    REQUIRE(list.Has(name));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint32_t first = kModifiers[data[0] % kModifierCount];
  const std::uint32_t second = kModifiers[(data[0] / kModifierCount) % kModifierCount];
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  HeaderList list;
  const std::uint32_t error = list.ApplyText(text, first);
  REQUIRE(error == 0 || error == inet::ERROR_HTTP_INVALID_HEADER ||
          error == inet::ERROR_HTTP_HEADER_ALREADY_EXISTS);
  CheckEntries(list);
  // Plain adds keep every line: as many headers as the text has lines up to a failing one.
  if (first == 0 && error == 0) {
    REQUIRE(list.entries().size() == inet::detail::SplitHeaderLines(text).size());
  }

  HeaderList more;
  more.ApplyText(text, second);
  CheckEntries(more);
  list.ApplyText(text, second);
  CheckEntries(list);

  const HeaderList merged = list.OverriddenBy(more);
  CheckEntries(merged);
  std::size_t kept = 0;
  for (const auto& entry : list.entries()) kept += more.Has(entry.first) ? 0 : 1;
  REQUIRE(merged.entries().size() == kept + more.entries().size());
  return 0;
}
