// The emulated link itself (this executable enters it for every test process): a body read over
// it arrives in segment-sized reads at the pace of the rate limit, not in whole blocks at once.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>

#include <gtest/gtest.h>

#include "raw_http_client.h"
#include "testsupport/emulated_link_environment.h"
#include "testsupport/process.h"
#include "testsupport/scripted_server.h"

namespace testsupport {
namespace {

using namespace std::chrono_literals;

TEST(EmulatedLinkTest, OneMegabyteComesInSegmentsAtTheLinkRate) {
  ASSERT_TRUE(InsideEmulatedLink());
  constexpr std::uint64_t kSize = 1 << 20;
  ScriptedServer server({{.path = "/big", .steps = {Entity(kSize)}}});
  testing::RawHttpConnection connection(server.port());
  int segment = 0;
  socklen_t length = sizeof segment;
  ASSERT_EQ(getsockopt(connection.fd(), IPPROTO_TCP, TCP_MAXSEG, &segment, &length), 0);
  EXPECT_LE(segment, 1460) << "segments of a 1500-byte MTU";

  const auto response = connection.Request("GET", "/big");
  ASSERT_EQ(response.body.size(), kSize);
  EXPECT_EQ(response.body, PatternBytes(0, kSize));
  const auto short_reads = std::count_if(response.reads.begin(), response.reads.end(),
                                         [](std::size_t size) { return size < 4096; });
  EXPECT_GT(short_reads, 10) << "reads of " << response.reads.size();
  // 1 MiB at 50 Mbit/s takes about 170 ms; plain loopback needs a few.
  EXPECT_GT(response.elapsed, 100ms);
}

}  // namespace
}  // namespace testsupport
