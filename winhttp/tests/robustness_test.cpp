// Every parser of the component over a few hundred thousand generated, random and mutated inputs:
// none may throw, crash or read out of bounds (the ASan build runs this too), and each result must
// keep the properties its caller relies on. Deterministic: a fixed seed and raw generator output.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "testsupport/scoped_time_zone.h"
#include "winhttp/date_time.h"
#include "winhttp/http_date.h"
#include "winhttp/int_text.h"
#include "winhttp/status_text.h"
#include "winhttp/url.h"

namespace winhttp {
namespace {

using testsupport::kChinaStandardTime;
using testsupport::ScopedTimeZone;

class Random {
 public:
  explicit Random(std::uint32_t seed) : engine_(seed) {}
  // 0 to bound - 1; bound > 0.
  std::uint32_t Below(std::uint32_t bound) { return static_cast<std::uint32_t>(engine_() % bound); }
  bool OneIn(std::uint32_t n) { return Below(n) == 0; }
  char Byte() { return static_cast<char>(Below(256)); }
  template <typename T, std::size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(N)];
  }

 private:
  std::mt19937 engine_;
};

std::string RandomCase(Random& random, std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (random.OneIn(2))
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    else
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

const char* const kFullDayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};

// Seeds of the mutations: the forms of HTTP dates and of URLs, and the odd corners of both.
const char* const kSeeds[] = {
    "Sun, 06 Nov 1994 08:49:37 GMT",
    "Sunday, 06-Nov-94 08:49:37 GMT",
    "Sun Nov  6 08:49:37 1994",
    "Sun, 06 Nov 1994 08:49:37 -0530",
    "Mon, 01 Jan 1900 10:00:00 +0100",
    "Sun, 06 Nov 1994 25:00:00 +0200",
    "06-Nov-94",
    "+0200",
    "$7FFFFFFF",
    "-0x10",
    "http://user:pass@127.0.0.1:8080/path/a%20b?q=1&r=a://b#frag",
    "127.0.0.1/downloads/vpaywin7.exe",
    "https://[::1]:443/x",
    "file:///tmp/some%20file.bin",
};

std::string Mutate(Random& random, std::string text) {
  static const char kInteresting[] = " -:+$x0123456789,%@/?#[]\t";
  const std::uint32_t rounds = 1 + random.Below(4);
  for (std::uint32_t r = 0; r < rounds; ++r) {
    const std::size_t at = text.empty() ? 0 : random.Below(static_cast<std::uint32_t>(text.size()));
    const char c =
        random.OneIn(2) ? random.Byte() : kInteresting[random.Below(sizeof kInteresting - 1)];
    switch (random.Below(6)) {
      case 0:
        if (!text.empty()) text[at] = c;
        break;
      case 1:
        text.insert(at, 1, c);
        break;
      case 2:
        if (!text.empty()) text.erase(at, 1 + random.Below(3));
        break;
      case 3:
        text.insert(at, text.substr(at, random.Below(8)));
        break;
      case 4:
        text.resize(at);
        break;
      default:
        text.insert(at, random.Pick(kSeeds));
        break;
    }
  }
  return text;
}

std::string RandomBytes(Random& random) {
  std::string text(random.Below(40), '\0');
  for (char& c : text)
    c = random.OneIn(3) ? random.Byte() : static_cast<char>(32 + random.Below(95));
  return text;
}

int HexValue(char c) {
  return c <= '9' ? c - '0' : c - 'A' + 10;
}

// Decodes the %XX escapes of EscapeURL's output; used to check that escaping loses nothing.
std::string Unescape(const std::string& text) {
  std::string out(text.size(), '\0');
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out[n++] = static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out[n++] = text[i];
    }
  }
  out.resize(n);
  return out;
}

// A decimal-only reference for the integer rules.
std::optional<std::int32_t> ReferenceDecimal(const std::string& text) {
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos) return std::nullopt;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  if (i == text.size()) return std::nullopt;
  long long value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
    if (value > 2147483648LL) return std::nullopt;
  }
  value = negative ? -value : value;
  if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// Feeds one input to every parser and checks what each caller relies on.
void CheckAllParsers(const std::string& text) {
  const TDateTime date = HTTPDateToDateTime(text);
  ASSERT_TRUE(std::isfinite(date)) << text;
  ASSERT_LE(std::fabs(date), 2958466.0 + 2) << text;  // the calendar's range plus an offset

  const TDateTime offset = ZoneOffsetToDateTime(text);
  ASSERT_LT(std::fabs(offset), 1.0) << text;

  const std::optional<std::int32_t> number = TryStrToInt(text);
  if (text.find_first_not_of(" +-0123456789") == std::string::npos) {
    ASSERT_EQ(number, ReferenceDecimal(text)) << text;
  }

  const std::string escaped = EscapeURL(text);
  for (const char c : escaped) {
    const auto byte = static_cast<unsigned char>(c);
    ASSERT_TRUE(byte > 32 && byte < 128 &&
                std::string_view(" #*+<>").find(c) == std::string_view::npos)
        << text;
  }
  ASSERT_EQ(Unescape(escaped), text);

  const char* const token = text.size() % 2 ? " " : "://";
  std::string rest = text;
  std::string head;
  CutToken(rest, token, true, head);
  const bool found = text.find(token) != std::string::npos;
  ASSERT_EQ(head + (found ? token : "") + rest, text);

  // SplitURL: either every piece within its capacity, or (rejected) no output written.
  std::string scheme = "-", host = "-", path = "-", user = "-", password = "-", extra = "-";
  std::uint16_t port = 1;
  if (SplitURL(text, scheme, host, path, user, password, extra, port)) {
    ASSERT_LT(scheme.size(), kSchemeCapacity) << text;
    ASSERT_LT(host.size(), kHostNameCapacity) << text;
    ASSERT_LT(path.size(), kUrlPathCapacity) << text;
    ASSERT_LT(user.size(), kUserNameCapacity) << text;
    ASSERT_LT(password.size(), kPasswordCapacity) << text;
    ASSERT_LT(extra.size(), kExtraInfoCapacity) << text;
  } else {
    for (const std::string* piece : {&scheme, &host, &path, &user, &password, &extra}) {
      ASSERT_EQ(*piece, "-") << text;
    }
    ASSERT_EQ(port, 1) << text;
  }

  const std::string url = RedirectNewURL(text.data(), static_cast<std::uint32_t>(text.size()));
  ASSERT_EQ(url.size(), text.empty() ? 0 : text.size() - 1);
}

TEST(Robustness, GeneratedHttpDatesParseToTheirValue) {
  ScopedTimeZone zone("UTC0");
  Random random(20240611);
  for (int i = 0; i < 30000; ++i) {
    const int month = 1 + static_cast<int>(random.Below(12));
    const int form = static_cast<int>(random.Below(3));
    int year = form == 1 ? 1980 + static_cast<int>(random.Below(100))
                         : 100 + static_cast<int>(random.Below(9900));
    if (year == 1900) year = 1901;  // a year text of 1900 counts as missing
    const int day = 1 + static_cast<int>(random.Below(DaysInMonth(year, month)));
    const int hour = static_cast<int>(random.Below(24));
    const int minute = static_cast<int>(random.Below(60));
    const int second = static_cast<int>(random.Below(60));
    const std::string weekday = RandomCase(random, DayNames[random.Below(7)]);
    const std::string month_name = RandomCase(random, MonthNames[month - 1]);

    int zone_minutes = 0;
    std::string zone_text = random.OneIn(2) ? " GMT" : "";
    if (form != 2 && random.OneIn(2)) {
      zone_minutes = static_cast<int>(random.Below(24 * 60)) * (random.OneIn(2) ? 1 : -1);
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, " %c%02d%02d", zone_minutes < 0 ? '-' : '+',
                    std::abs(zone_minutes) / 60, std::abs(zone_minutes) % 60);
      zone_text = buffer;
    }

    char text[128];
    if (form == 0) {  // RFC 1123
      std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d%s", weekday.c_str(), day,
                    month_name.c_str(), year, hour, minute, second, zone_text.c_str());
    } else if (form == 1) {  // RFC 850
      std::snprintf(text, sizeof text, "%s, %02d-%s-%02d %02d:%02d:%02d%s",
                    RandomCase(random, kFullDayNames[random.Below(7)]).c_str(), day,
                    month_name.c_str(), year % 100, hour, minute, second, zone_text.c_str());
    } else {  // asctime
      std::snprintf(text, sizeof text, "%s %s %2d %02d:%02d:%02d %d", weekday.c_str(),
                    month_name.c_str(), day, hour, minute, second, year);
    }
    const TDateTime expected = *TryEncodeDate(year, month, day) +
                               *TryEncodeTime(hour, minute, second) - zone_minutes / kMinutesPerDay;
    ASSERT_NEAR(HTTPDateToDateTime(text), expected, 1e-8) << text;
  }
}

TEST(Robustness, MutatedAndRandomInputsNeverBreakAParser) {
  ScopedTimeZone zone(kChinaStandardTime);
  Random random(7);
  for (int i = 0; i < 100000; ++i) {
    const std::string text = Mutate(random, random.Pick(kSeeds));
    CheckAllParsers(text);
    if (HasFatalFailure()) return;
  }
  for (int i = 0; i < 100000; ++i) {
    CheckAllParsers(RandomBytes(random));
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace winhttp
