// libFuzzer target: the header texts the transfer reads as they come from the server: the realm
// of a WWW-Authenticate value (RealmOf) and the integer of a header (HeaderInteger), each against
// a plain reading of its contract.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "testsupport/fuzz_require.h"
#include "transfer_run.h"

namespace {

// An optional sign, then decimal digits only, within the signed 32-bit range; else 0.
std::int32_t ExpectedInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return 0;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
    if (value > std::int64_t{INT32_MAX} + 1) return 0;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return 0;
  return static_cast<std::int32_t>(value);
}

// The characters after the first `="` without the text's last one; the whole text without `="`.
void CheckRealm(const std::string& challenge) {
  const std::string realm = winhttp::RealmOf(challenge);
  const std::size_t pair = challenge.find("=\"");
  if (pair == std::string::npos) {
    REQUIRE(realm == challenge);
    return;
  }
  const std::size_t first = pair + 2;
  const std::size_t length = challenge.size() - 1 > first ? challenge.size() - 1 - first : 0;
  REQUIRE(realm.size() == length && challenge.compare(first, length, realm) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  REQUIRE(winhttp::HeaderInteger(text) == ExpectedInteger(text));
  // Any 32-bit number as a server writes it reads back.
  std::int32_t number = 0;
  std::memcpy(&number, data, std::min(size, sizeof number));
  REQUIRE(winhttp::HeaderInteger(std::to_string(number)) == number);
  CheckRealm(text);
  return 0;
}
