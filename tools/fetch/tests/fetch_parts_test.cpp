// The pure parts of fetch: the command line, the resume position and the progress line.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "options.h"
#include "progress_line.h"

namespace fetch {
namespace {

// Binds the vector to the span parameter of ParseCommandLine.
ParseResult Parse(std::vector<std::string_view> arguments) {
  return ParseCommandLine(arguments);
}

TEST(FetchOptionsTest, AcceptsEveryOptionInEitherPlaceAndForm) {
  // Mixes options before and after the URL, short and long names, and a value attached with '=' in
  // one command line.
  const ParseResult parsed = Parse({"-o", "out.bin", "http://h/x", "-C", "--proxy=proxy.lan:3128",
                                    "--user", "ann:s3:cr:et", "--timeout", "2500"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  const Options& o = *parsed.options;
  EXPECT_EQ(o.url, "http://h/x");
  EXPECT_EQ(o.output, "out.bin");
  EXPECT_TRUE(o.resume);
  ASSERT_TRUE(o.proxy);
  EXPECT_EQ(o.proxy->host, "proxy.lan");
  EXPECT_EQ(o.proxy->port, 3128);
  ASSERT_TRUE(o.user);
  EXPECT_EQ(o.user->name, "ann");
  EXPECT_EQ(o.user->password, "s3:cr:et");  // only the first ':' separates
  EXPECT_EQ(o.timeout_ms, 2500u);
  EXPECT_FALSE(o.help);

  // Checks the attached form of --output and the long name of -C. After "--", a word that starts
  // with '-' is taken as the URL.
  const ParseResult plain = Parse({"--output=o", "--continue", "--", "-odd-url"});
  ASSERT_TRUE(plain.options) << plain.error;
  EXPECT_EQ(plain.options->url, "-odd-url");  // after "--" nothing is an option
  EXPECT_EQ(plain.options->output, "o");
  EXPECT_FALSE(plain.options->proxy);
  EXPECT_FALSE(plain.options->user);
  EXPECT_FALSE(plain.options->timeout_ms);
}

TEST(FetchOptionsTest, HelpWinsOverEveryFault) {
  // {"--bogus", "-h"} would fail on the unknown option, and {"-C", "--help"} lacks both the URL
  // and -o, yet each one yields help.
  for (const auto& arguments : std::vector<std::vector<std::string_view>>{
           {"--help"}, {"-h"}, {"--bogus", "-h"}, {"-C", "--help"}}) {
    const ParseResult parsed = Parse(arguments);
    ASSERT_TRUE(parsed.options) << arguments[0];
    EXPECT_TRUE(parsed.options->help);
  }
  EXPECT_NE(UsageText().find("Usage: fetch URL"), std::string::npos);
}

struct Refusal {
  std::vector<std::string_view> arguments;
  std::string_view says;
};

// Each case gives the arguments and a piece of text the error must contain; the options must be
// absent.
class FetchOptionsRefusalTest : public testing::TestWithParam<Refusal> {};

TEST_P(FetchOptionsRefusalTest, NamesTheFault) {
  const ParseResult parsed = Parse(GetParam().arguments);
  EXPECT_FALSE(parsed.options);
  EXPECT_NE(parsed.error.find(GetParam().says), std::string::npos) << parsed.error;
}

// The cases cover the checks after the loop (no URL, -C without -o), the faults found in the loop,
// and the edges of values. "-5" is taken as the timeout's value and fails on its sign, "h:+80"
// fails because no sign is read, and 4294967296 is one past the 32-bit maximum.
INSTANTIATE_TEST_SUITE_P(
    Cases, FetchOptionsRefusalTest,
    testing::Values(Refusal{{}, "no URL given"}, Refusal{{"-o", "f"}, "no URL given"},
                    Refusal{{"a", "b"}, "more than one URL: \"a\" and \"b\""},
                    Refusal{{""}, "empty"}, Refusal{{"u", "--bogus"}, "unknown option --bogus"},
                    Refusal{{"u", "-x"}, "unknown option -x"},
                    Refusal{{"u", "-o"}, "-o needs a file name"},
                    Refusal{{"u", "--output="}, "--output needs a file name"},
                    Refusal{{"u", "-C"}, "give -o FILE"},
                    Refusal{{"u", "--continue=yes", "-o", "f"}, "--continue takes no value"},
                    Refusal{{"u", "--proxy", "host"}, "--proxy wants HOST:PORT"},
                    Refusal{{"u", "--proxy", ":8080"}, "--proxy wants HOST:PORT"},
                    Refusal{{"u", "--proxy", "h:0"}, "--proxy wants HOST:PORT"},
                    Refusal{{"u", "--proxy", "h:65536"}, "--proxy wants HOST:PORT"},
                    Refusal{{"u", "--proxy", "h:+80"}, "--proxy wants HOST:PORT"},
                    Refusal{{"u", "--proxy"}, "--proxy wants HOST:PORT"},
                    Refusal{{"u", "--user", "ann"}, "--user wants NAME:PASSWORD"},
                    Refusal{{"u", "--user", ":pw"}, "--user wants NAME:PASSWORD"},
                    Refusal{{"u", "--timeout", "0"}, "--timeout wants milliseconds"},
                    Refusal{{"u", "--timeout", "-5"}, "--timeout wants milliseconds"},
                    Refusal{{"u", "--timeout", "12ms"}, "--timeout wants milliseconds"},
                    Refusal{{"u", "--timeout", "4294967296"}, "--timeout wants milliseconds"}));

TEST(FetchProgressTest, UnitsAndDurations) {
  EXPECT_EQ(FormatBytes(0), "0 B");
  EXPECT_EQ(FormatBytes(1023), "1023 B");
  EXPECT_EQ(FormatBytes(1024), "1.0 KiB");
  EXPECT_EQ(FormatBytes(1536 * 1024), "1.5 MiB");
  // 4294967295 divided three times ends at 3.99999... GiB, which %.1f rounds to 4.0.
  EXPECT_EQ(FormatBytes(4294967295.0), "4.0 GiB");
  EXPECT_EQ(FormatDuration(0), "0:00");
  // 754 s is 12 min 34 s. 3723 s passes an hour, so the hours show and the minutes get two digits.
  EXPECT_EQ(FormatDuration(754), "12:34");
  EXPECT_EQ(FormatDuration(3723), "1:02:03");
  EXPECT_EQ(FormatDuration(-1), "--:--");
}

TEST(FetchProgressTest, ShowsTheComponentsFiguresWithinTheWidth) {
  // The fields in order: the length, the bytes read, 10 s elapsed, 14 s left, 42 %, and 1228.8
  // KiB/s.
  const ProgressFigures known{30'408'704, 12'897'485, 10, 14, 42, 1228.8f};
  // At width 99 the head takes 5 characters and the tail 47, so the bar gets 45 cells.
  const std::string line = FormatProgress(known, 99);
  EXPECT_EQ(line.substr(0, 6), " 42% [");
  EXPECT_NE(line.find("12.3 MiB of 29.0 MiB"), std::string::npos) << line;
  EXPECT_NE(line.find("1.2 MiB/s"), std::string::npos) << line;
  EXPECT_NE(line.find("0:14 left"), std::string::npos) << line;
  // The bar gives way to the figures on a narrow terminal, and nothing ever passes the width.
  EXPECT_EQ(FormatProgress(known, 50).find('['), std::string::npos);
  // Goes down to width 0, where even the head no longer fits and only the final substr keeps the
  // line within the width.
  for (int width = 0; width <= 120; ++width) {
    EXPECT_LE(FormatProgress(known, width).size(), static_cast<std::size_t>(width));
  }
}

TEST(FetchProgressTest, NoRateOrTimeLeftBeforeTheFirstSecondNorPercentWithoutALength) {
  // In the first second the component's rate is the KiB moved so far, and its time left 0.
  const std::string early = FormatProgress({1'000'000, 300'000, 0, 0, 30, 292.9f}, 99);
  EXPECT_NE(early.find("--/s"), std::string::npos) << early;
  EXPECT_NE(early.find("--:-- left"), std::string::npos) << early;

  // data_size 0 means no percent, and the elapsed 3 s is shown in place of the time left; -3 is
  // not used. 5000000 bytes is 4.77 MiB and 1627.6 KiB/s is 1.59 MiB/s, both rounded to one
  // decimal.
  const std::string unknown = FormatProgress({0, 5'000'000, 3, -3, 0, 1627.6f}, 99);
  EXPECT_EQ(unknown.find('%'), std::string::npos) << unknown;
  EXPECT_NE(unknown.find("4.8 MiB"), std::string::npos) << unknown;
  EXPECT_NE(unknown.find("1.6 MiB/s"), std::string::npos) << unknown;
  EXPECT_NE(unknown.find("0:03"), std::string::npos) << unknown;
}

}  // namespace
}  // namespace fetch
