// The outcome of a transfer read as one value (Outcome()) after each kind of end, 64-bit lengths,
// restarts of a resume from byte 0, the resume start position, and why a run failed.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "e2e_support.h"
#include "testsupport/certificates.h"
#include "testsupport/nginx_server.h"
#include "testsupport/unanswered_address.h"
#include "winhttp/transfer_outcome.h"

namespace e2e {
namespace {

using testsupport::Close;
using testsupport::Entity;
using testsupport::Pattern;
using testsupport::PatternBytes;
using testsupport::Send;
using winhttp::TransferOutcome;

// End-to-end tests of the TransferOutcome value that Outcome() returns, read at the moment each
// end event fires. OutcomeTest points every end event at Seen, which logs the event name and
// copies Outcome() into seen_, so each test starts a run with Fetch and then checks that copy.
// Runs go either to a real nginx server serving files or to a scripted server whose raw replies
// produce cut-off bodies, huge or missing lengths and changed validators. The tests cover HTTP
// statuses, aborts, resume restarts, the ResumePosition rule, connection failures and output files
// that cannot be created.
void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// Call WatchEndEvents before starting a run; otherwise no handler writes seen_ and
// conn_lost_size_. Tests that need crafted replies use server_, and the others create their own
// nginx server.
class OutcomeTest : public TransferTest {
 protected:
  // Keeps a copy of the outcome as each of these end events sees it.
  void WatchEndEvents() {
    http_->OnDone = [this](vcl::TObject*, const std::string&, std::int32_t, vcl::TStream*) {
      Seen("OnDone");
    };
    http_->OnHTTPError = [this](vcl::TObject*, std::int32_t, vcl::TStream*) {
      Seen("OnHTTPError");
    };
    http_->OnConnLost = [this](vcl::TObject*, const std::string&, std::int32_t size, std::int32_t,
                               vcl::TStream*) {
      // This is the 32-bit size argument of OnConnLost. It stays -1 until that event fires, so a 0
      // here means the event fired and reported 0.
      conn_lost_size_ = size;
      Seen("OnConnLost");
    };
    http_->OnHostUnreachable = [this](vcl::TObject*) { Seen("OnHostUnreachable"); };
    http_->OnAborted = [this](vcl::TObject*) { Seen("OnAborted"); };
  }
  // The copy is taken inside the handler, so it shows the outcome as the event saw it. Every later
  // end event overwrites the copy.
  void Seen(const std::string& event) {
    recorder_.Add(event);
    seen_ = http_->Outcome();
  }

  testsupport::ScriptedServer server_;
  // It is empty until an end event fires. Tests reset it before each run so that a copy left over
  // from an earlier run cannot satisfy the checks.
  std::optional<TransferOutcome> seen_;
  std::int32_t conn_lost_size_ = -1;
};

TEST_F(OutcomeTest, DoneIntoMemoryAndIntoTheFileAndClearedByTheNextRead) {
  testsupport::NginxServer nginx;
  nginx.WriteFile("a.bin", PatternBytes(0, 10000));
  WatchEndEvents();
  // The first pass writes the body to memory and the second writes it to a file. The outcome
  // should match in both, except for output_file_complete, which is true only when a file was
  // written.
  for (const bool into_file : {false, true}) {
    SCOPED_TRACE(into_file ? "output file" : "memory");
    // An empty name sends the body to memory instead of a file.
    http_->OutputFileName = into_file ? dir_.File("a.bin") : std::string();
    seen_.reset();
    EXPECT_EQ(Fetch(nginx.Url("/a.bin")), (Events{"OnDone"}));
    ASSERT_TRUE(seen_.has_value());
    const TransferOutcome& o = *seen_;
    EXPECT_TRUE(o.ended);
    EXPECT_EQ(o.http_status, 200);
    EXPECT_EQ(o.content_type, "application/octet-stream");
    EXPECT_EQ(o.announced_length, std::optional<std::uint64_t>(10000));
    EXPECT_EQ(o.bytes_received, 10000u);
    EXPECT_EQ(o.start_position, 0u);
    EXPECT_EQ(o.etag.front(), '"');  // nginx's strong ETag
    EXPECT_NE(o.last_modified.find("GMT"), std::string::npos);
    EXPECT_EQ(o.output_file_complete, into_file);
    EXPECT_FALSE(o.restarted_from_zero);
    EXPECT_EQ(o.error, 0u);
    EXPECT_EQ(o.error_text, "");
    // Still there after the events, until the next Read.
    EXPECT_EQ(http_->Outcome().bytes_received, 10000u);
  }
  // A new Read clears the outcome as soon as the run starts. Before any event fires, ended is
  // false and http_status is 0.
  http_->URL = nginx.Url("/a.bin");
  ASSERT_TRUE(http_->Read(false));
  EXPECT_FALSE(http_->Outcome().ended);
  EXPECT_EQ(http_->Outcome().http_status, 0);
  // The wait needs both ended and !Busy(), so the run has fully finished before the fixture is
  // torn down.
  EXPECT_TRUE(PumpUntil([&] { return http_->Outcome().ended && !http_->Busy(); }));
}

// 201 and 204 are not a success: only 200 and 206 are.
TEST_F(OutcomeTest, StatusesOtherThan200And206AreHTTPErrors) {
  WatchEndEvents();
  for (const int status : {201, 204, 404}) {
    SCOPED_TRACE(status);
    // A 204 reply carries no body, so it announces Content-Length: 0. The other statuses send the
    // four-byte "page" body.
    const std::string body = status == 204 ? "" : "page";
    server_.SetRoutes({{.steps = {Send("HTTP/1.1 " + std::to_string(status) +
                                       " X\r\nContent-Type: text/plain\r\nContent-Length: " +
                                       std::to_string(body.size()) + "\r\n\r\n" + body)}}});
    seen_.reset();
    // OnAnyError has no handler here, so seen_ holds the copy taken in OnHTTPError.
    EXPECT_EQ(Fetch(server_.Url("/x")), (Events{"OnHTTPError", "OnAnyError"}));
    ASSERT_TRUE(seen_.has_value());
    EXPECT_EQ(seen_->http_status, status);
    EXPECT_EQ(seen_->content_type, "text/plain");
    EXPECT_EQ(seen_->announced_length, std::optional<std::uint64_t>(body.size()));
    EXPECT_EQ(seen_->bytes_received, body.size());
    EXPECT_EQ(seen_->error, 0u);  // the status says it all
  }
}

// A length from 2 GiB on reads 0 in the events' 32-bit figures; the outcome has it exactly. No
// Content-Length at all is told apart from an announced 0.
TEST_F(OutcomeTest, LengthsBeyond4GiBAndUnknownLengthsAreExact) {
  WatchEndEvents();
  // /huge announces 5000000000 bytes, sends 3000 and then closes. /none sends three bytes with no
  // length and ends by closing. /zero announces an empty body.
  server_.SetRoutes(
      {{.path = "/huge",
        .steps = {Send("HTTP/1.1 200 OK\r\nContent-Length: 5000000000\r\n\r\n"), Pattern(0, 3000),
                  Close()}},
       {.path = "/none",
        .steps = {Send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nabc"), Close()}},
       {.path = "/zero", .steps = {Send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")}}});

  EXPECT_EQ(Fetch(server_.Url("/huge")), (Events{"OnConnLost", "OnAnyError"}));
  // The 32-bit size argument cannot hold 5000000000 and reads 0. The outcome's 64-bit
  // announced_length keeps the exact value.
  EXPECT_EQ(conn_lost_size_, 0);
  ASSERT_TRUE(seen_.has_value());
  EXPECT_EQ(seen_->announced_length, std::optional<std::uint64_t>(5000000000ull));
  EXPECT_EQ(seen_->bytes_received, 3000u);
  EXPECT_NE(seen_->error, 0u);  // the connection closed before the end
  EXPECT_FALSE(seen_->error_text.empty());

  // With no announced length, a close is the normal end of the body. This run therefore ends in
  // OnDone, not OnConnLost.
  EXPECT_EQ(Fetch(server_.Url("/none")), (Events{"OnDone"}));
  EXPECT_EQ(seen_->announced_length, std::nullopt);
  EXPECT_EQ(seen_->bytes_received, 3u);

  EXPECT_EQ(Fetch(server_.Url("/zero")), (Events{"OnDone"}));
  EXPECT_EQ(seen_->announced_length, std::optional<std::uint64_t>(0));
}

TEST_F(OutcomeTest, AbortedRunTellsWhatArrivedAndNoFailure) {
  WatchEndEvents();
  // The 200000-byte entity is sent in paced pieces, so the abort from the first progress event
  // lands mid-body.
  server_.SetRoutes({{.steps = {Entity(200000, {}, 1000, 20ms)}}});
  http_->OnProgress = [this](vcl::TObject*, const std::string&, std::int32_t, std::int32_t,
                             std::int32_t, std::int32_t, std::uint8_t, float,
                             vcl::TStream*) { http_->Abort(false, false); };
  http_->URL = server_.Url("/slow");
  ASSERT_TRUE(http_->Read(false));
  EXPECT_TRUE(PumpUntil([&] { return recorder_.Has("OnAborted"); }));
  ASSERT_TRUE(seen_.has_value());
  EXPECT_TRUE(seen_->ended);
  EXPECT_EQ(seen_->http_status, 200);
  EXPECT_EQ(seen_->announced_length, std::optional<std::uint64_t>(200000));
  EXPECT_GT(seen_->bytes_received, 0u);
  EXPECT_LT(seen_->bytes_received, 200000u);
  // An abort is not a failure, so error stays 0 while bytes_received shows the part that arrived.
  EXPECT_EQ(seen_->error, 0u);
  EXPECT_FALSE(seen_->output_file_complete);
}

// A resume whose partial copy can't be continued fetches the whole resource once more, and the
// outcome says so; one that can, doesn't.
struct RestartCase {
  const char* name;
  // The second answer (the first cut the download short with ETag "v1" after 20000 bytes).
  std::vector<testsupport::Step> resume_answer;
  // When true, the test overwrites one byte of the 20000-byte partial copy before resuming.
  bool spoil_partial_copy;
  // This says whether the resume is expected to fetch the entity again from byte 0.
  bool restarted;
};

class RestartTest : public OutcomeTest, public testing::WithParamInterface<RestartCase> {};

TEST_P(RestartTest, ResumeFromResumePositionTellsARestartFromByteZero) {
  constexpr std::uint64_t kSize = 50000;
  WatchEndEvents();
  server_.SetRoutes({{.path = "/cut",
                      .steps = {Send("HTTP/1.1 200 OK\r\nETag: \"v1\"\r\nContent-Length: " +
                                     std::to_string(kSize) + "\r\n\r\n"),
                                Pattern(0, 20000), Close()}},
                     {.path = "/f", .steps = GetParam().resume_answer}});
  const std::string file = dir_.File("f.bin");
  http_->OutputFileName = file;
  EXPECT_EQ(Fetch(server_.Url("/cut")), (Events{"OnConnLost", "OnAnyError"}));
  ASSERT_EQ(std::filesystem::file_size(file), 20000u);
  // Byte 19000 lies inside the final block, from 15904 to 20000, which the resume fetches again.
  // Changing it is expected to force a restart from byte 0.
  if (GetParam().spoil_partial_copy) {
    std::FILE* f = std::fopen(file.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 19000, SEEK_SET);
    std::fputc('!', f);
    std::fclose(f);
  }

  const std::uint32_t start = http_->ResumePosition();
  // The resume starts one 4096-byte block before the end of the partial file: 20000 - 4096 =
  // 15904.
  EXPECT_EQ(start, 20000u - 4096u);
  EXPECT_EQ(Fetch(server_.Url("/f"), start), (Events{"OnDone"}));
  ASSERT_TRUE(seen_.has_value());
  EXPECT_EQ(seen_->restarted_from_zero, GetParam().restarted);
  EXPECT_EQ(seen_->start_position, GetParam().restarted ? 0u : start);
  // Either way the whole entity is covered. A restart gives 0 + 50000. A continued resume gives
  // 15904 + 34096.
  EXPECT_EQ(seen_->start_position + seen_->bytes_received, kSize);
  EXPECT_TRUE(seen_->output_file_complete);
  // In every case, including the restarts, the file must end up holding exactly the 50000 pattern
  // bytes.
  EXPECT_EQ(testsupport::ReadFile(file), PatternBytes(0, kSize));
}

// SameEntity continues the download. In the other cases the copy differs, the ETag changed, or the
// reply is a plain 200 with no validator and no range, so the download restarts.
INSTANTIATE_TEST_SUITE_P(
    Outcome, RestartTest,
    testing::Values(
        RestartCase{"SameEntity", {Entity(50000, {"ETag: \"v1\""})}, false, false},
        RestartCase{"PartialCopyDiffers", {Entity(50000, {"ETag: \"v1\""})}, true, true},
        RestartCase{"ValidatorChanged", {Entity(50000, {"ETag: \"v2\""})}, false, true},
        RestartCase{"ServerIgnoresRanges",
                    {Send("HTTP/1.1 200 OK\r\nContent-Length: 50000\r\n\r\n"), Pattern(0, 50000)},
                    false,
                    true}),
    [](const auto& info) { return std::string(info.param.name); });

// ResumePosition is the partial file's size minus one TransferBufferSize block, and never less
// than 0. For example, 100000 - 4096 = 95904, 4097 gives 1, and a missing or shorter file gives 0.
TEST_F(OutcomeTest, ResumePositionIsOneBlockBeforeTheEndOfThePartialFile) {
  struct Case {
    std::optional<std::size_t> file_size;  // nullopt: no file
    std::int32_t block;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {std::nullopt, 4096, 0}, {0, 4096, 0},          {4096, 4096, 0},
      {4097, 4096, 1},         {100000, 4096, 95904}, {100000, 1000, 99000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.file_size.value_or(-1) << " / " << c.block);
    const std::string file = dir_.File("partial.bin");
    // The file is removed first so a file from the previous case cannot stay behind for the case
    // without a file.
    std::filesystem::remove(file);
    if (c.file_size) WriteFile(file, std::string(*c.file_size, 'x'));
    http_->OutputFileName = file;
    http_->TransferBufferSize = c.block;
    EXPECT_EQ(http_->ResumePosition(), c.expected);
  }
  // With no output file there is nothing to resume, so the position is 0.
  http_->OutputFileName.clear();
  EXPECT_EQ(http_->ResumePosition(), 0u);
}

// Each kind of connection failure comes with its own number and the library's own words, set
// before the failure event fires.
TEST_F(OutcomeTest, RefusedUntrustedAndTimedOutFailuresAreToldApart) {
  // The untrusted server presents a self-signed certificate. The unanswered address never
  // completes a connection, so only the connect timeout ends that case.
  testsupport::NginxOptions options;
  options.tls = testsupport::TestCertificates::Shared().self_signed();
  testsupport::NginxServer untrusted(options);
  testsupport::UnansweredAddress unanswered;
  struct Case {
    const char* name;
    std::string url;
    std::uint32_t error;
    const char* words;                 // in the text
    std::uint32_t connect_timeout_ms;  // 0: the default (the TLS handshake counts in it)
  };
  // The refused case uses a free port that has no listener.
  const Case cases[] = {
      {"refused", "http://127.0.0.1:" + std::to_string(testsupport::PickFreePort()) + "/",
       inet::ERROR_INTERNET_CANNOT_CONNECT, "Connection refused", 0},
      {"untrusted", "https://127.0.0.1:" + std::to_string(untrusted.port()) + "/",
       inet::ERROR_INTERNET_INVALID_CA, "certificate", 0},
      {"time-out", "http://127.0.0.1:" + std::to_string(unanswered.port()) + "/",
       inet::ERROR_INTERNET_TIMEOUT, "Timeout", 300},
  };
  WatchEndEvents();
  std::vector<std::string> texts;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The value is set on every pass so that the time-out case waits only 300 ms and the other
    // cases use the default.
    http_->Timeouts()->ConnectTimeout = c.connect_timeout_ms;
    seen_.reset();
    EXPECT_EQ(Fetch(c.url), (Events{"OnHostUnreachable", "OnAnyError"}));
    ASSERT_TRUE(seen_.has_value());
    // -1 means no response arrived at all. This is different from the 0 seen while a run has just
    // started.
    EXPECT_EQ(seen_->http_status, -1);
    EXPECT_EQ(seen_->error, c.error);
    EXPECT_NE(seen_->error_text.find(c.words), std::string::npos) << seen_->error_text;
    texts.push_back(seen_->error_text);
  }
  // All three pairs are compared, so no two kinds of failure share the same text.
  EXPECT_NE(texts[0], texts[1]);
  EXPECT_NE(texts[1], texts[2]);
  EXPECT_NE(texts[0], texts[2]);
}

TEST_F(OutcomeTest, OutputFileThatCannotBeCreatedIsNamedInTheError) {
  server_.SetRoutes({{.steps = {Send("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc")}}});
  // The folder does not exist, so the file cannot be created. The error must be
  // ERROR_PATH_NOT_FOUND, and its text must contain the path.
  http_->OutputFileName = dir_.File("no-such-folder/out.bin");
  EXPECT_EQ(Fetch(server_.Url("/x")), (Events{"OnAnyError", "OnOutputFileError"}));
  EXPECT_EQ(http_->Outcome().error, kernel::ERROR_PATH_NOT_FOUND);
  EXPECT_NE(http_->Outcome().error_text.find(http_->OutputFileName), std::string::npos)
      << http_->Outcome().error_text;
}

}  // namespace
}  // namespace e2e
