// libFuzzer target: the transfer component's small text parsers on the same input: HTTP dates and
// zone offsets, integer texts, URL escaping, token cutting, the redirect notice's URL, status
// texts, and the splitting of the component's URL (a form file's URL property). A parser that
// throws, crashes, reads out of bounds or breaks a property its caller relies on aborts.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "testsupport/fuzz_require.h"
#include "winhttp/http_date.h"
#include "winhttp/int_text.h"
#include "winhttp/status_text.h"
#include "winhttp/url.h"

namespace {

// On failure SplitURL writes no output; on success every piece fits its capacity.
void CheckSplitURL(const std::string& url) {
  const std::string untouched = "untouched";
  std::string scheme = untouched, host = untouched, path = untouched, user = untouched,
              password = untouched, extra = untouched;
  std::uint16_t port = 7;
  if (winhttp::SplitURL(url, scheme, host, path, user, password, extra, port)) {
    REQUIRE(scheme.size() < winhttp::kSchemeCapacity && host.size() < winhttp::kHostNameCapacity &&
            path.size() < winhttp::kUrlPathCapacity && user.size() < winhttp::kUserNameCapacity &&
            password.size() < winhttp::kPasswordCapacity &&
            extra.size() < winhttp::kExtraInfoCapacity);
  } else {
    REQUIRE(scheme == untouched && host == untouched && path == untouched && user == untouched &&
            password == untouched && extra == untouched && port == 7);
  }
}

}  // namespace

// A fixed zone without daylight saving, so that a finding replays the same anywhere.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "CST-8", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace winhttp;
  const std::string text(reinterpret_cast<const char*>(data), size);

  const TDateTime date = HTTPDateToDateTime(text);
  REQUIRE(std::isfinite(date) && std::fabs(date) < 2958466.0 + 2);
  REQUIRE(std::fabs(ZoneOffsetToDateTime(text)) < 1.0);
  (void)TryStrToInt(text);

  const std::string escaped = EscapeURL(text);
  REQUIRE(escaped.size() >= text.size() && escaped.size() <= 3 * text.size());

  std::string rest = text;
  std::string head;
  CutToken(rest, " ", true, head);
  REQUIRE(head.size() + rest.size() + (text.find(' ') != std::string::npos ? 1 : 0) == text.size());

  REQUIRE(RedirectNewURL(data, static_cast<std::uint32_t>(size)).size() == (size ? size - 1 : 0));
  (void)StatusText(size);

  CheckSplitURL(text);
  return 0;
}
