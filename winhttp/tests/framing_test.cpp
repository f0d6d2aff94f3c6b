// How a response's body is framed and placed, end to end against real loopback servers: bodies
// cut short with and without an announced length, lengths beyond 32 bits, both Transfer-Encoding
// and Content-Length, codings that can't be undone, ranges other than the one asked for, the
// output-file flag across transfers, the validator kept with a partial copy, and a resume whose
// server request log shows that only the rest was sent. Built twice: on plain loopback and on the
// emulated link, where reads return what one segment brought.

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "e2e_support.h"
#include "kernel/file_tags.h"
#include "kernel/files.h"
#include "resume_validator.h"
#include "transfer_run.h"

namespace e2e {
namespace {

using testsupport::Close;
using testsupport::Pattern;
using testsupport::PatternBytes;
using testsupport::Respond;
using testsupport::Send;

std::string Chunk(const std::string& data) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  return size + data + "\r\n";
}

class Framing : public TransferTest {
 protected:
  testsupport::ScriptedServer server_;
};

// ---- bodies that end early or can't be decoded

struct BodyCase {
  const char* name;
  std::vector<testsupport::Step> steps;
  Events events;
  std::string body;  // what the end event's stream held first
};

class BodyEndTest : public Framing, public testing::WithParamInterface<BodyCase> {};

TEST_P(BodyEndTest, OnlyACleanEndOfTheBodyIsDone) {
  server_.SetRoutes({{.steps = GetParam().steps}});
  EXPECT_EQ(Fetch(server_.Url("/body")), GetParam().events);
  // A stream pre-sized from the announced length is longer than what arrived.
  EXPECT_TRUE(recorder_.body.substr(0, GetParam().body.size()) == GetParam().body);
}

const std::string kChunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
const Events kLost5 = {"OnConnLost 0 5 memory(5)", "OnAnyError"};
const std::string kPresized = "memory(" + std::to_string(winhttp::kMaxMemoryPresize) + ")";

INSTANTIATE_TEST_SUITE_P(
    Framing, BodyEndTest,
    testing::Values(
        BodyCase{"ChunkedComplete",
                 {Send(kChunkedHead + Chunk("hel") + Chunk("lo") + "0\r\n\r\n")},
                 {"OnDone  5 memory(5)"},
                 "hello"},
        BodyCase{"ChunkedCutBeforeTheLastChunk",
                 {Send(kChunkedHead + Chunk("hello")), Close()},
                 kLost5,
                 "hello"},
        BodyCase{"ChunkedCutInsideAChunk",
                 {Send(kChunkedHead + Chunk("hello") + "10\r\nabc"), Close()},
                 {"OnConnLost 0 8 memory(8)", "OnAnyError"},
                 "helloabc"},
        BodyCase{"CorruptChunkSizeLine",
                 {Send(kChunkedHead + Chunk("hello") + "zz\r\nmore\r\n0\r\n\r\n"), Close()},
                 kLost5,
                 "hello"},
        BodyCase{"ChunkSizeBeyondAnyLength",
                 {Send(kChunkedHead + "12345678123456789\r\nabc"), Close()},
                 {"OnConnLost 0 0 memory(0)", "OnAnyError"},
                 ""},
        BodyCase{"ChunkedWithAContentLengthIsFramedByItsChunks",
                 {Send("HTTP/1.1 200 OK\r\nContent-Length: 123456\r\n"
                       "Transfer-Encoding: chunked\r\n\r\n" +
                       Chunk("hello") + "0\r\n\r\n")},
                 {"OnDone  5 memory(5)"},
                 "hello"},
        BodyCase{"CodingAfterChunked",
                 {Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, another\r\n\r\n" +
                       Chunk("hello") + "0\r\n\r\n")},
                 {"OnConnLost 0 0 memory(0)", "OnAnyError"},
                 ""},
        BodyCase{"UnknownCoding",
                 {Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: identityx\r\n"
                       "Connection: close\r\n\r\nhello"),
                  Close()},
                 {"OnConnLost 0 0 memory(0)", "OnAnyError"},
                 ""},
        BodyCase{"CompressedThenChunked",
                 {Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n" +
                       Chunk("hello") + "0\r\n\r\n")},
                 {"OnConnLost 0 0 memory(0)", "OnAnyError"},
                 ""},
        // Lengths the events' 32-bit figures can't carry: they read as no length there, but the
        // body is still held to them.
        BodyCase{"LengthOf3000000000CutAt1000",
                 {Send("HTTP/1.1 200 OK\r\nContent-Length: 3000000000\r\n\r\n"), Pattern(0, 1000),
                  Close()},
                 {"OnConnLost 0 1000 " + kPresized, "OnAnyError"},
                 PatternBytes(0, 1000)},
        BodyCase{
            "LargestLengthCutAt6",
            {Send("HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775807\r\n\r\nabcdef"), Close()},
            {"OnConnLost 0 6 " + kPresized, "OnAnyError"},
            "abcdef"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Framing, ACloseDelimitedBodyEndedByAResetIsALostConnection) {
  server_.SetRoutes({{.steps = {Send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"),
                                Pattern(0, 300), testsupport::Sleep(50ms), testsupport::Reset()}}});
  EXPECT_EQ(Fetch(server_.Url("/reset")), (Events{"OnConnLost 0 300 memory(300)", "OnAnyError"}));
}

TEST_F(Framing, ACloseDelimitedBodyThatStallsEndsAsALostConnection) {
  server_.SetRoutes({{.steps = {Send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"),
                                Pattern(0, 300), testsupport::Sleep(20s)}}});
  http_->Timeouts()->ReceiveTimeout = 500;
  EXPECT_EQ(Fetch(server_.Url("/stall")), (Events{"OnConnLost 0 300 memory(300)", "OnAnyError"}));
}

TEST_F(Framing, ACutChunkedBodyIntoTheOutputFileStaysMarkedIncomplete) {
  server_.SetRoutes({{.steps = {Send(kChunkedHead + Chunk("hello")), Close()}}});
  http_->OutputFileName = dir_.File("out.bin");
  EXPECT_EQ(Fetch(server_.Url("/cut")), (Events{"OnConnLost 0 5 file(5)", "OnAnyError"}));
  EXPECT_EQ(kernel::GetFileAttributesA(http_->OutputFileName.c_str()), 0x120u);
}

// ---- ranges

constexpr std::uint32_t kEntity = 100000;
constexpr std::uint32_t kAsked = 50000;

std::string RangeAnswer(const std::string& content_range, std::uint64_t first,
                        std::uint64_t count) {
  return "HTTP/1.1 206 Partial Content\r\n" + content_range +
         "Content-Length: " + std::to_string(count) + "\r\n\r\n" + PatternBytes(first, count);
}

struct RangeCase {
  const char* name;
  std::string answer;
  Events into_memory;
};

class RangeTest : public Framing, public testing::WithParamInterface<RangeCase> {};

TEST_P(RangeTest, BytesAreDeliveredOnlyWhereTheyBelong) {
  server_.SetRoutes({{.steps = {Send(GetParam().answer)}}});
  http_->OutputFileName.clear();
  EXPECT_EQ(Fetch(server_.Url("/r"), kAsked), GetParam().into_memory);
  EXPECT_EQ(server_.Requests().back().Header("Range").value_or(""), "bytes=50000-");

  // Into a partial copy: a range that can't be placed leaves the copy exactly as it was.
  const std::string partial = PatternBytes(0, kAsked + 4096);
  http_->OutputFileName = dir_.Write("out.bin", partial);
  const Events events = Fetch(server_.Url("/r"), kAsked);
  if (GetParam().into_memory.front().rfind("OnConnLost", 0) == 0) {
    EXPECT_EQ(events.front().rfind("OnConnLost", 0), 0u);
    EXPECT_TRUE(testsupport::ReadFile(http_->OutputFileName) == partial);
  } else {
    EXPECT_EQ(events, (Events{"OnDone  100000 none"}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Framing, RangeTest,
    testing::Values(
        RangeCase{"TheRangeAsked",
                  RangeAnswer("Content-Range: bytes 50000-99999/100000\r\n", kAsked, kAsked),
                  {"OnDone  100000 memory(50000)"}},
        RangeCase{"TheWholeEntityIsTakenAsA200",
                  RangeAnswer("Content-Range: bytes 0-99999/100000\r\n", 0, kEntity),
                  {"OnDone  100000 memory(100000)"}},
        RangeCase{"TheStartOfTheEntity",
                  RangeAnswer("Content-Range: bytes 0-49999/100000\r\n", 0, kAsked),
                  {"OnConnLost 50000 0 memory(0)", "OnAnyError"}},
        RangeCase{"ALaterRange",
                  RangeAnswer("Content-Range: bytes 60000-99999/100000\r\n", 60000, 40000),
                  {"OnConnLost 40000 0 memory(0)", "OnAnyError"}},
        RangeCase{"NoContentRange",
                  RangeAnswer("", kAsked, kAsked),
                  {"OnConnLost 50000 0 memory(0)", "OnAnyError"}},
        RangeCase{"MalformedContentRange",
                  RangeAnswer("Content-Range: bytes 50000-/100000\r\n", kAsked, kAsked),
                  {"OnConnLost 50000 0 memory(0)", "OnAnyError"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Framing, ARangeWithoutALengthEndsWithTheRange) {
  server_.SetRoutes({{.steps = {Send("HTTP/1.1 206 Partial Content\r\n"
                                     "Content-Range: bytes 50000-99999/100000\r\n"
                                     "Connection: close\r\n\r\n"),
                                Pattern(kAsked, 30000), Close()}}});
  http_->OutputFileName.clear();
  EXPECT_EQ(Fetch(server_.Url("/r"), kAsked),
            (Events{"OnConnLost 50000 30000 memory(50000)", "OnAnyError"}));
}

// ---- the output file across transfers

TEST_F(Framing, AFailedRestartLeavesNothingOpenForTheNextTransfer) {
  // A stale partial copy makes the run start over; the server then hangs up before answering.
  server_.SetRoutes(
      {{.steps = {Send(RangeAnswer("Content-Range: bytes 5000-19999/20000\r\n", 5000, 15000))}}});
  http_->OutputFileName = dir_.Write("out.bin", std::string(9096, 'x'));
  http_->OnHeaderInfo = winhttp::TWinHTTPHeaderInfoEvent(
      [this](vcl::TObject*, std::int32_t, const std::string&, const std::string&,
             const std::string&, const std::string&, std::int32_t, const std::string&,
             winhttp::TDateTime, winhttp::TDateTime, winhttp::TDateTime, const std::string&,
             bool&) { server_.SetRoutes({{.steps = {Close()}}}); });
  EXPECT_EQ(Fetch(server_.Url("/stale"), 5000), (Events{"OnHostUnreachable", "OnAnyError"}));
  http_->OnHeaderInfo = {};

  // An error page: the file this transfer never opened stays.
  const std::string kept = testsupport::ReadFile(http_->OutputFileName);
  server_.SetRoutes({{.steps = {Respond(404, {}, "gone")}}});
  EXPECT_EQ(Fetch(server_.Url("/missing")), (Events{"OnHTTPError 404 memory(4)", "OnAnyError"}));
  EXPECT_TRUE(std::filesystem::exists(http_->OutputFileName));
  EXPECT_TRUE(testsupport::ReadFile(http_->OutputFileName) == kept);

  // Into memory: the data reaches OnDone.
  http_->OutputFileName.clear();
  server_.SetRoutes({{.steps = {Respond(200, {}, "fine")}}});
  EXPECT_EQ(Fetch(server_.Url("/ok")), (Events{"OnDone  4 memory(4)"}));
  EXPECT_EQ(recorder_.body, "fine");
}

// ---- resuming

// A resume asks for the rest only and completes the partial copy, however the body arrives: on a
// real link, or from a server that writes it in pieces, the first reads after the headers hold a
// segment or a piece, not the whole block the comparison needs.
struct ResumeCase {
  const char* name;
  std::uint32_t size;
  std::size_t piece;
};

class ResumeTest : public Framing, public testing::WithParamInterface<ResumeCase> {};

TEST_P(ResumeTest, OnlyTheRestIsFetched) {
  const std::uint32_t size = GetParam().size;
  const std::uint32_t start = size / 2 - 4096;
  server_.SetRoutes(
      {{.steps = {testsupport::Entity(size, {"ETag: \"v1\""}, GetParam().piece, 1ms)}}});
  http_->OutputFileName = dir_.Write("out.bin", PatternBytes(0, size / 2));
  EXPECT_EQ(Fetch(server_.Url("/big"), start),
            (Events{"OnDone  " + std::to_string(size) + " none"}));
  EXPECT_TRUE(testsupport::ReadFile(http_->OutputFileName) == PatternBytes(0, size));
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);  // answered 206: no restart from byte 0
  EXPECT_EQ(requests[0].Header("Range").value_or(""), "bytes=" + std::to_string(start) + "-");
}

INSTANTIATE_TEST_SUITE_P(Framing, ResumeTest,
                         testing::Values(ResumeCase{"WrittenAtOnce", 1u << 20, 0},
                                         ResumeCase{"WrittenInPieces", 256u << 10, 1000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Framing, APartialCopyKeepsItsValidatorSoAChangedEntityIsFetchedWhole) {
  constexpr std::uint32_t kCut = 60000;
  const std::string path = dir_.File("out.bin");
  // Byte 0 of the copy differs from the entity the server has now: only the validator can tell.
  const auto cut_download = [&] {
    server_.SetRoutes({{.steps = {Send("HTTP/1.1 200 OK\r\nETag: \"v1\"\r\n"
                                       "Content-Length: 100000\r\n\r\nX"),
                                  Pattern(1, kCut - 1), Close()}}});
    http_->OutputFileName = path;
    EXPECT_EQ(Fetch(server_.Url("/e")),
              (Events{"OnConnLost 100000 60000 file(60000)", "OnAnyError"}));
    EXPECT_EQ(kernel::GetFileTag(path.c_str(), "resume-validator").value_or(""), "\"v1\"");
  };

  cut_download();
  server_.SetRoutes({{.steps = {testsupport::Entity(kEntity, {"ETag: \"v2\""})}}});
  EXPECT_EQ(Fetch(server_.Url("/e"), kCut - 4096), (Events{"OnDone  100000 none"}));
  EXPECT_EQ(server_.Requests().back().Header("If-Range").value_or(""), "\"v1\"");
  EXPECT_TRUE(testsupport::ReadFile(path) == PatternBytes(0, kEntity));
  EXPECT_FALSE(kernel::GetFileTag(path.c_str(), "resume-validator"));  // complete: dropped

  // The same entity still: the range is sent and the copy completed.
  cut_download();
  server_.SetRoutes({{.steps = {testsupport::Entity(kEntity, {"ETag: \"v1\""})}}});
  EXPECT_EQ(Fetch(server_.Url("/e"), kCut - 4096), (Events{"OnDone  100000 none"}));
  const std::string output = testsupport::ReadFile(path);
  EXPECT_EQ(output.size(), kEntity);
  EXPECT_EQ(output.substr(0, 1), "X");
  EXPECT_TRUE(output.substr(1) == PatternBytes(1, kEntity - 1));
}

struct ValidatorCase {
  const char* name;
  std::string etag, last_modified;
  std::optional<std::string> validator;
};

class ValidatorChoiceTest : public testing::TestWithParam<ValidatorCase> {};

TEST_P(ValidatorChoiceTest, StrongETagElseLastModified) {
  EXPECT_EQ(winhttp::ResumeValidator(GetParam().etag, GetParam().last_modified),
            GetParam().validator);
}

const std::string kDate = "Sun, 06 Nov 1994 08:49:37 GMT";

INSTANTIATE_TEST_SUITE_P(
    Framing, ValidatorChoiceTest,
    testing::Values(ValidatorCase{"StrongETag", "\"a\"", kDate, "\"a\""},
                    ValidatorCase{"WeakETagGivesWayToTheDate", "W/\"a\"", kDate, kDate},
                    ValidatorCase{"WeakETagAlone", "W/\"a\"", "", std::nullopt},
                    ValidatorCase{"ControlCharacters", "\"a\r\nX: y\"", "", std::nullopt},
                    ValidatorCase{"Oversized", std::string(2000, 'a'), kDate, kDate},
                    ValidatorCase{"None", "", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
