// The scripted server's own behaviour, seen through a bare socket: a resource served with ranges
// as a real server does, and bodies written in pieces.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raw_http_client.h"
#include "testsupport/process.h"
#include "testsupport/scripted_server.h"

namespace testsupport {
namespace {

using namespace std::chrono_literals;
using testing::RawHttpConnection;

// Six requests on one connection. Each is checked for status, Content-Range, Content-Length and
// ETag, and its body for exact bytes.
TEST(ScriptedServerEntityTest, AnswersRangesAndIfRangeAsARealServerOnOneConnection) {
  ScriptedServer server({{.path = "/file", .steps = {Entity(1000, {"ETag: \"v1\""})}}});
  struct Case {
    std::vector<std::string> headers;
    int status;
    std::optional<std::string> content_range;
    std::string body;
  };
  const Case cases[] = {
      {{}, 200, std::nullopt, PatternBytes(0, 1000)},
      {{"Range: bytes=100-"}, 206, "bytes 100-999/1000", PatternBytes(100, 900)},
      {{"Range: bytes=10-19"}, 206, "bytes 10-19/1000", PatternBytes(10, 10)},
      {{"Range: bytes=1000-"}, 416, "bytes */1000", ""},
      {{"Range: bytes=10-19", "If-Range: \"v0\""}, 200, std::nullopt, PatternBytes(0, 1000)},
      {{"Range: bytes=10-19", "If-Range: \"v1\""}, 206, "bytes 10-19/1000", PatternBytes(10, 10)},
  };
  RawHttpConnection connection(server.port());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers.empty() ? "no range" : c.headers.back());
    const auto response = connection.Request("GET", "/file", c.headers);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.Header("Content-Range"), c.content_range);
    EXPECT_EQ(response.Header("Content-Length"), std::to_string(c.body.size()));
    EXPECT_EQ(response.Header("ETag"), "\"v1\"") << "the given headers are in every answer";
    EXPECT_EQ(response.body, c.body);
  }
  // All on the first connection, with the range headers recorded as they were sent.
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), std::size(cases));
  // Connection 1 for all six shows the server kept the one connection open between answers.
  for (const auto& request : requests) EXPECT_EQ(request.connection, 1);
  EXPECT_EQ(requests[2].Header("Range"), "bytes=10-19");
  EXPECT_EQ(requests[4].Header("If-Range"), "\"v0\"");
}

// The head goes out in 16-byte pieces with 1 ms pauses. The body is 500 pattern bytes from offset
// 7 in 100-byte pieces: five pieces with four 40 ms pauses, so at least 160 ms in all.
TEST(ScriptedServerPiecesTest, WritesHeadAndBodyInPiecesWithThePauseBetween) {
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n";
  ScriptedServer server(
      {{.path = "/slow", .steps = {Pieces(head, 16, 1ms), PatternPieces(7, 500, 100, 40ms)}}});
  RawHttpConnection connection(server.port());
  const auto response = connection.Request("GET", "/slow");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, PatternBytes(7, 500));
  EXPECT_GE(response.elapsed, 4 * 40ms) << "four pauses between five body pieces";
  // A 40 ms gap separates each body piece, so the client cannot read two pieces in one recv.
  EXPECT_GE(response.reads.size(), 5u) << "each piece arrives on its own";
}

}  // namespace
}  // namespace testsupport
