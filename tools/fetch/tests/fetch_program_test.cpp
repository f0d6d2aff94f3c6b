// The fetch program driven from outside against real loopback servers: its exit code for every
// way a download ends, what it writes where, resume, Ctrl-C and the progress line on a terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fetch_process.h"
#include "testsupport/nginx_server.h"
#include "testsupport/process.h"
#include "testsupport/scripted_server.h"
#include "testsupport/unanswered_address.h"

namespace fetchtest {
namespace {

using namespace std::chrono_literals;
using testsupport::Close;
using testsupport::Entity;
using testsupport::Pattern;
using testsupport::PatternBytes;
using testsupport::ReadFile;
using testsupport::Respond;
using testsupport::Send;
using testsupport::Sleep;

// With a block of 65536, a resume of a 300000-byte partial file asks for bytes=234464- so that the
// last 65536 bytes it holds are fetched again and compared; a file holding no more than one block
// gets no Range at all, as the resume cases expect.
constexpr std::uint64_t kBlock = 65536;  // fetch's transfer block: the overlap a resume compares

// A missing or unreadable file counts as 0 bytes, so a test that needs a real partial copy checks
// for a size above zero rather than for the file's existence.
std::uint64_t SizeOf(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

// The servers live for the whole suite: starting them costs more than most tests.
struct Servers {
  // The /private/ location takes only alice:wonder; the WrongPassword case and the authorised
  // download both depend on this pair.
  testsupport::NginxServer nginx{[] {
    testsupport::NginxOptions options;
    options.basic_auth.push_back({.location = "/private/", .user = "alice", .password = "wonder"});
    return options;
  }()};
  // Each test replaces the scripted server's routes with SetRoutes before running fetch, so no
  // test depends on routes a previous one left behind.
  testsupport::ScriptedServer scripted;
  testsupport::UnansweredAddress silent;
};

// Base fixture: the servers are static and shared by every test of the suite, while each test gets
// its own TempDir, so output files never carry over between tests.
class FetchProgramTest : public testing::Test {
 public:
  static testsupport::NginxServer& Nginx() { return servers_->nginx; }
  static testsupport::ScriptedServer& Scripted() { return servers_->scripted; }
  static std::uint16_t SilentPort() { return servers_->silent.port(); }

 protected:
  // The files written here are fixed content the cases read back: hello.txt is "hello", data.bin
  // is 300000 pattern bytes, and the private file is "secret".
  static void SetUpTestSuite() {
    servers_ = new Servers;
    servers_->nginx.WriteFile("hello.txt", "hello");
    servers_->nginx.WriteFile("data.bin", PatternBytes(0, 300'000));
    servers_->nginx.WriteFile("private/secret.txt", "secret");
  }
  static void TearDownTestSuite() {
    delete servers_;
    servers_ = nullptr;
  }

  // Only a path: the file exists only if fetch or the test writes it.
  std::string Out() const { return dir_.File("out.bin"); }

  static Servers* servers_;

  testsupport::TempDir dir_{"fetch-test"};
};

Servers* FetchProgramTest::servers_ = nullptr;

// ---- exit codes

struct Ending {
  const char* name;
  std::function<std::vector<std::string>(const std::string& out)> arguments;
  int code;
  const char* says;  // in standard error; "" for none at all
};

// Each Ending supplies the arguments (built from this test's output path), the exit code expected
// and a text that standard error must contain.
class FetchExitCodeTest : public FetchProgramTest, public testing::WithParamInterface<Ending> {};

TEST_P(FetchExitCodeTest, EachOutcomeHasItsCodeAndSaysWhy) {
  Scripted().SetRoutes({{.path = "/cut",
                         .steps = {Send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n"),
                                   Pattern(0, 30'000), Close()}},
                        {.path = "/stall",
                         .steps = {Send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n"),
                                   Pattern(0, 1000), Sleep(20s)}},
                        {.path = "/error", .steps = {Respond(500, {}, "server error page")}}});
  // The clock starts before RunFetch, so the 15 s bound covers the whole run; the /stall route
  // sleeps 20 s, so only fetch's own 500 ms timeout can end that case in time.
  const auto started = std::chrono::steady_clock::now();
  const FetchResult result = RunFetch(GetParam().arguments(Out()), 30s);
  EXPECT_EQ(result.exit_code, GetParam().code) << result.err;
  // An empty `says` means standard error must be exactly empty, not merely free of some text.
  if (*GetParam().says == '\0') {
    EXPECT_EQ(result.err, "");
  } else {
    EXPECT_NE(result.err.find(GetParam().says), std::string::npos) << result.err;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);  // time-outs are kept
}

// A URL on a port taken from PickFreePort; the ConnectionRefused case expects nothing to answer
// there, which gives exit code 5.
std::string Unused() {
  return "http://127.0.0.1:" + std::to_string(testsupport::PickFreePort()) + "/x";
}

// The cases map endings to codes: 0 success, 2 bad usage, 3 an HTTP error status, 4 a body cut
// short, 5 no response at all, 6 an output path that cannot be written.
INSTANTIATE_TEST_SUITE_P(
    Cases, FetchExitCodeTest,
    testing::Values(
        Ending{"Success",
               [](const std::string& out) {
                 return std::vector<std::string>{FetchProgramTest::Nginx().Url("/data.bin"), "-o",
                                                 out};
               },
               0, ""},
        Ending{"NotFound",
               [](const std::string& out) {
                 return std::vector<std::string>{FetchProgramTest::Nginx().Url("/none"), "-o", out};
               },
               3, "the server answered 404"},
        Ending{"ServerError",
               [](const std::string&) {
                 return std::vector<std::string>{FetchProgramTest::Scripted().Url("/error")};
               },
               3, "the server answered 500"},
        Ending{"WrongPassword",
               [](const std::string&) {
                 return std::vector<std::string>{
                     FetchProgramTest::Nginx().Url("/private/secret.txt"), "--user", "alice:wrong"};
               },
               3, "the server answered 401"},
        Ending{
            "ConnectionLost",
            [](const std::string& out) {
              // The /cut route promises 100000 bytes, sends 30000 and closes, hence "30000 of
              // 100000".
              return std::vector<std::string>{FetchProgramTest::Scripted().Url("/cut"), "-o", out};
            },
            4, "connection lost after 30000 of 100000 bytes"},
        Ending{"BodyStallsPastTheTimeout",
               [](const std::string& out) {
                 return std::vector<std::string>{FetchProgramTest::Scripted().Url("/stall"), "-o",
                                                 out, "--timeout", "500"};
               },
               4, "connection lost after 1000 of 100000 bytes"},
        Ending{"ConnectionRefused",
               [](const std::string&) { return std::vector<std::string>{Unused()}; }, 5,
               "no response for http://127.0.0.1:"},
        Ending{"SilentHostPastTheTimeout",
               [](const std::string&) {
                 return std::vector<std::string>{
                     "http://127.0.0.1:" + std::to_string(FetchProgramTest::SilentPort()) + "/x",
                     "--timeout", "500"};
               },
               5, "no response"},
        Ending{"OutputFolderMissing",
               [](const std::string& out) {
                 return std::vector<std::string>{FetchProgramTest::Nginx().Url("/hello.txt"), "-o",
                                                 out + ".d/none/out.bin"};
               },
               6, "cannot create"},
        Ending{"OutputIsAFolder",
               [](const std::string& out) {
                 // The parent of the output path is the test's own temporary folder, which exists,
                 // so fetch must refuse it as a folder.
                 const std::string folder = std::filesystem::path(out).parent_path();
                 return std::vector<std::string>{FetchProgramTest::Nginx().Url("/hello.txt"), "-o",
                                                 folder};
               },
               6, "is a folder"},
        Ending{"UnknownOption",
               [](const std::string&) {
                 return std::vector<std::string>{"--bogus", "http://127.0.0.1/"};
               },
               2, "unknown option --bogus"}),
    [](const testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

// ---- what goes where

TEST_F(FetchProgramTest, WithoutOutputFileTheBodyGoesToStandardOutputAlone) {
  const FetchResult plain = RunFetch({Nginx().Url("/hello.txt")});
  EXPECT_EQ(plain.exit_code, 0) << plain.err;
  EXPECT_EQ(plain.out, "hello");
  // The child's standard error is not a terminal here, so any progress drawing would make this
  // comparison fail.
  EXPECT_EQ(plain.err, "");  // no progress line: standard error is no terminal

  const FetchResult authorised =
      RunFetch({Nginx().Url("/private/secret.txt"), "--user", "alice:wonder"});
  EXPECT_EQ(authorised.exit_code, 0) << authorised.err;
  EXPECT_EQ(authorised.out, "secret");

  const FetchResult help = RunFetch({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("Usage: fetch URL"), std::string::npos);
  EXPECT_NE(help.out.find("Exit codes:"), std::string::npos);
  EXPECT_EQ(help.err, "");
}

TEST_F(FetchProgramTest, AFailedDownloadLeavesAnExistingOutputFileAlone) {
  // All three runs fail before a body can be written: 404 without -C, 404 with -C, and a refused
  // connection with -C; the file must still read "precious" after each.
  const std::string precious = dir_.Write("out.bin", "precious");
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{Nginx().Url("/none"), "-o", precious},
        std::vector<std::string>{Nginx().Url("/none"), "-o", precious, "-C"},
        std::vector<std::string>{Unused(), "-o", precious, "-C"}}) {
    const FetchResult result = RunFetch(arguments);
    EXPECT_NE(result.exit_code, 0);
    EXPECT_EQ(ReadFile(precious), "precious") << arguments[0];
  }
}

TEST_F(FetchProgramTest, GoesThroughTheProxyNamedForEveryHost) {
  // The scripted server plays the proxy: the request reaches it with the whole URL as its target,
  // and the host of the URL is never looked up.
  Scripted().SetRoutes({{.steps = {Respond(200, {}, "through the proxy")}}});
  // A .invalid host never resolves, so a successful download can only have gone through the proxy.
  const FetchResult result = RunFetch({"http://fetch-test.invalid/file.txt", "--proxy",
                                       "127.0.0.1:" + std::to_string(Scripted().port())});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "through the proxy");
  const auto requests = Scripted().Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().target, "http://fetch-test.invalid/file.txt");
}

// ---- resume

TEST_F(FetchProgramTest, ResumesADroppedDownloadByteIdentically) {
  // The first run is cut after 300000 bytes and must leave exactly those bytes plus a hint naming
  // -C; the second must fetch the rest with a single request starting one block back.
  constexpr std::uint64_t kSize = 1'000'000;
  Scripted().SetRoutes({{.steps = {Send("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n"),
                                   Pattern(0, 300'000), Close()}}});
  const FetchResult dropped = RunFetch({Scripted().Url("/file"), "-o", Out()});
  ASSERT_EQ(dropped.exit_code, 4) << dropped.err;
  EXPECT_NE(dropped.err.find("fetch -C resumes"), std::string::npos) << dropped.err;
  ASSERT_EQ(SizeOf(Out()), 300'000u);

  Scripted().SetRoutes({{.steps = {Entity(kSize)}}});
  // Counting requests beforehand lets the check prove that the resume made exactly one request.
  const std::size_t before = Scripted().Requests().size();
  const FetchResult resumed = RunFetch({Scripted().Url("/file"), "-o", Out(), "-C"});
  EXPECT_EQ(resumed.exit_code, 0) << resumed.err;
  EXPECT_TRUE(ReadFile(Out()) == PatternBytes(0, kSize)) << "the resumed file differs";
  const auto requests = Scripted().Requests();
  ASSERT_EQ(requests.size(), before + 1);
  EXPECT_EQ(requests.back().Header("Range"), "bytes=" + std::to_string(300'000 - kBlock) + "-");
}

struct Partial {
  const char* name;
  // `held` is the number of leading bytes of the right content written before the run; -1 writes
  // no file.
  std::int64_t held;  // bytes of the right content the file holds; -1: no file
  bool server_ranges;
  std::optional<std::string> range;  // the Range asked for
};

class FetchResumeTest : public FetchProgramTest, public testing::WithParamInterface<Partial> {};

TEST_P(FetchResumeTest, EndsWithTheServersFileWhateverThePartialCopyHeld) {
  constexpr std::uint64_t kSize = 500'000;
  const Partial& p = GetParam();
  // With server_ranges the route is Entity; otherwise it is a plain 200 of the whole body whatever
  // Range was sent, which fetch must also end up with.
  Scripted().SetRoutes(
      {{.steps = {p.server_ranges ? Entity(kSize) : Respond(200, {}, PatternBytes(0, kSize))}}});
  // Only the first `held` bytes of the server's pattern are written, so every partial copy here
  // agrees with the server.
  if (p.held >= 0) dir_.Write("out.bin", PatternBytes(0, static_cast<std::size_t>(p.held)));
  const std::size_t before = Scripted().Requests().size();
  const FetchResult result = RunFetch({Scripted().Url("/file"), "-o", Out(), "-C"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(ReadFile(Out()) == PatternBytes(0, kSize)) << "the file differs";
  const auto requests = Scripted().Requests();
  ASSERT_EQ(requests.size(), before + 1);
  EXPECT_EQ(requests.back().Header("Range"), p.range);
}

// Up to one block held means no Range; more, even a complete file, means a Range starting one
// block before the end, e.g. 250000 gives bytes=184464-.
INSTANTIATE_TEST_SUITE_P(
    Cases, FetchResumeTest,
    testing::Values(
        Partial{"NoFile", -1, true, std::nullopt},
        Partial{"LessThanABlock", 1000, true, std::nullopt},
        Partial{"OneBlock", kBlock, true, std::nullopt},
        Partial{"Half", 250'000, true, "bytes=" + std::to_string(250'000 - kBlock) + "-"},
        Partial{"Complete", 500'000, true, "bytes=" + std::to_string(500'000 - kBlock) + "-"},
        Partial{"ServerIgnoresRanges", 250'000, false,
                "bytes=" + std::to_string(250'000 - kBlock) + "-"}),
    [](const testing::TestParamInfo<Partial>& info) { return std::string(info.param.name); });

TEST_F(FetchProgramTest, APartialCopyThatDiffersIsKeptAndReported) {
  std::string partial = PatternBytes(0, 300'000);
  // Byte 290000 lies in 234464..299999, the last block of the 300000 held, so the comparison sees
  // the difference.
  partial[290'000] ^= 0x55;  // inside the block that a resume compares
  dir_.Write("out.bin", partial);
  Scripted().SetRoutes({{.steps = {Entity(500'000)}}});
  const std::size_t before = Scripted().Requests().size();
  const FetchResult result = RunFetch({Scripted().Url("/file"), "-o", Out(), "-C"}, 30s);
  // A mismatched partial copy is reported with code 6 and kept untouched; the request count shows
  // one retry before fetch gives up.
  EXPECT_EQ(result.exit_code, 6) << result.err;
  EXPECT_NE(result.err.find("does not match the server's copy"), std::string::npos) << result.err;
  EXPECT_TRUE(ReadFile(Out()) == partial) << "the partial copy was changed";
  EXPECT_EQ(Scripted().Requests().size(), before + 2);  // one try again, then it gives up
}

// ---- on a terminal

// A rate as the progress line shows it: "1.2 MiB/s" or "512.0 KiB/s".
bool ShowsARate(const std::string& screen) {
  // The search matches the pattern digit '.' digit ' ' K or M followed by "iB/s", e.g. "2.5
  // MiB/s"; `at >= 5` keeps the index `at - 5` inside the string, and only the digit just before
  // the point is checked.
  for (std::size_t at = screen.find("iB/s"); at != std::string::npos;
       at = screen.find("iB/s", at + 1)) {
    if (at >= 5 && (screen[at - 1] == 'K' || screen[at - 1] == 'M') && screen[at - 2] == ' ' &&
        std::isdigit(static_cast<unsigned char>(screen[at - 3])) && screen[at - 4] == '.' &&
        std::isdigit(static_cast<unsigned char>(screen[at - 5]))) {
      return true;
    }
  }
  return false;
}

TEST_F(FetchProgramTest, DrawsAProgressLineOnATerminal) {
  constexpr std::uint64_t kSize = 1'500'000;  // about 1.5 s at 16 KiB every 15 ms
  Scripted().SetRoutes({{.steps = {Entity(kSize, {}, 16384, 15ms)}}});
  // Output::kTerminal gives fetch a terminal, so it draws the progress line that the plain runs
  // never show.
  FetchProcess fetch({Scripted().Url("/file"), "-o", Out()}, FetchProcess::Output::kTerminal);
  ASSERT_EQ(fetch.WaitExit(30s), 0) << fetch.Terminal();
  const std::string screen = fetch.Terminal();
  // At least four carriage returns show that the line was redrawn in place several times, not
  // printed once.
  EXPECT_GE(std::count(screen.begin(), screen.end(), '\r'), 4) << screen;  // redrawn in place
  EXPECT_NE(screen.find("100% ["), std::string::npos) << screen;
  // 1500000 bytes is about 1.43 MiB, which the line shows as 1.4.
  EXPECT_NE(screen.find(" of 1.4 MiB"), std::string::npos) << screen;
  EXPECT_TRUE(ShowsARate(screen)) << screen;  // once the first second has passed
  EXPECT_NE(screen.find("0:00 left"), std::string::npos) << screen;
  EXPECT_TRUE(ReadFile(Out()) == PatternBytes(0, kSize));
}

// After an interrupt, fetch exits with 130 (128 plus SIGINT) and keeps what it wrote, which a
// later -C run completes.
TEST_F(FetchProgramTest, CtrlCStopsAndTheFileResumesByteIdentically) {
  constexpr std::uint64_t kSize = 2'000'000;
  Scripted().SetRoutes({{.steps = {Entity(kSize, {}, 16384, 20ms)}}});
  {
    FetchProcess fetch({Scripted().Url("/file"), "-o", Out()}, FetchProcess::Output::kTerminal);
    // A '%' on the screen shows that the progress line has started, so some bytes have been
    // written before the interrupt.
    ASSERT_TRUE(fetch.WaitForTerminal("%", 20s)) << fetch.Terminal();
    fetch.Interrupt();
    EXPECT_EQ(fetch.WaitExit(20s), 130) << fetch.Terminal();
    EXPECT_NE(fetch.Terminal().find("fetch: stopped; "), std::string::npos) << fetch.Terminal();
  }
  // At 16 KiB every 20 ms, 2000000 bytes take about 2.4 s, so an interrupt after the first
  // progress text leaves a partial file strictly between empty and complete.
  const std::uint64_t kept = SizeOf(Out());
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, kSize);

  // The resume route sends the whole entity at full speed; the final content proves that the
  // interrupted copy and the resumed part fit together byte for byte.
  Scripted().SetRoutes({{.steps = {Entity(kSize)}}});
  const FetchResult resumed = RunFetch({Scripted().Url("/file"), "-o", Out(), "-C"});
  EXPECT_EQ(resumed.exit_code, 0) << resumed.err;
  EXPECT_TRUE(ReadFile(Out()) == PatternBytes(0, kSize)) << "the resumed file differs";
}

}  // namespace
}  // namespace fetchtest
