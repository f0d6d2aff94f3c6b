// The ways a program keeps the main thread's messages flowing while a transfer runs: the
// framework's "process messages until" and a poll loop of the program's own.

#include <poll.h>

#include <chrono>
#include <string>

#include "e2e_support.h"
#include "testsupport/nginx_server.h"

namespace e2e {
namespace {

using testsupport::PatternBytes;

class MainLoopTest : public TransferTest {
 protected:
  MainLoopTest() {
    nginx_.WriteFile("a.bin", PatternBytes(0, 300000));
    http_->URL = nginx_.Url("/a.bin");
    http_->OnProgress = [this](vcl::TObject*, const std::string&, std::int32_t, std::int32_t,
                               std::int32_t, std::int32_t, std::uint8_t, float,
                               vcl::TStream*) { ++progress_; };
  }
  bool Ended() const { return !recorder_.Entries().empty() && !http_->Busy(); }

  testsupport::NginxServer nginx_;
  int progress_ = 0;
};

TEST_F(MainLoopTest, ProcessMessagesUntilDeliversTheEventsAndKeepsToItsLimit) {
  ASSERT_TRUE(http_->Read(false));
  EXPECT_TRUE(vcl::Application().ProcessMessagesUntil([&] { return Ended(); }, 10000));
  EXPECT_EQ(recorder_.body, PatternBytes(0, 300000));
  EXPECT_GT(progress_, 0);

  const auto start = Clock::now();
  EXPECT_FALSE(vcl::Application().ProcessMessagesUntil([] { return false; }, 60));
  EXPECT_GE(Clock::now() - start, 60ms);
  EXPECT_LT(Clock::now() - start, 5s);
}

// A program with its own poll(): the events run inside DispatchSentMessages, nowhere else.
TEST_F(MainLoopTest, PollLoopOfTheProgramsOwnDispatchesTheEvents) {
  ASSERT_TRUE(http_->Read(false));
  const auto deadline = Clock::now() + 10s;
  int dispatched = 0;
  while (!Ended() && Clock::now() < deadline) {
    pollfd fds[] = {{.fd = vcl::Application().MessageQueueFd(), .events = POLLIN, .revents = 0}};
    const int ready = poll(fds, 1, 1000);
    ASSERT_GE(ready, 0);
    if (ready == 0) continue;
    ASSERT_TRUE(fds[0].revents & POLLIN);
    const int before = progress_;
    const int ran = vcl::Application().DispatchSentMessages();
    dispatched += ran;
    if (ran == 0) {
      EXPECT_EQ(progress_, before);
    }
  }
  EXPECT_TRUE(Ended());
  EXPECT_EQ(recorder_.body, PatternBytes(0, 300000));
  EXPECT_GE(dispatched, progress_ + 1);  // every progress event and the finish came through it
  // Dispatching clears the descriptor: once the worker's last messages have run it stays quiet, so
  // such a loop doesn't spin.
  int rounds = 0;
  for (;; ++rounds) {
    pollfd quiet[] = {{.fd = vcl::Application().MessageQueueFd(), .events = POLLIN, .revents = 0}};
    if (poll(quiet, 1, 50) == 0 || rounds == 10) break;
    vcl::Application().DispatchSentMessages();
  }
  EXPECT_LT(rounds, 10);
}

}  // namespace
}  // namespace e2e
