// Abort(false, false) wakes the worker without running its events on the main thread: OnStatus
// and OnBeforeSendRequest run on the worker only, one call at a time, also while the stop is
// under way and while the worker closes its handles.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "e2e_support.h"

namespace e2e {
namespace {

// The threads the worker-side events ran on, and whether two of them ever overlapped.
class EventThreads {
 public:
  void Attach(winhttp::TWinHTTP& http) {
    using namespace winhttp;
    http.OnBeforeSendRequest = TWinHTTPBeforeSendRequest([this](vcl::TObject*, void*) {
      Enter(std::nullopt);
      Leave();
    });
    http.OnStatus =
        TWinHTTPStatusEvent([this](vcl::TObject*, std::uint32_t status, const std::string&) {
          Enter(status);
          // Long enough for a call on another thread to overlap it.
          std::this_thread::sleep_for(5ms);
          Leave();
        });
  }

  std::vector<std::thread::id> StatusThreads() const {
    std::lock_guard guard(mutex_);
    return status_threads_;
  }
  std::vector<std::thread::id> SendThreads() const {
    std::lock_guard guard(mutex_);
    return send_threads_;
  }
  bool SawStatus(std::uint32_t status) const {
    std::lock_guard guard(mutex_);
    return std::find(statuses_.begin(), statuses_.end(), status) != statuses_.end();
  }
  int MostAtOnce() const { return most_at_once_.load(); }

 private:
  void Enter(std::optional<std::uint32_t> status) {
    const int now = ++in_flight_;
    int most = most_at_once_.load();
    while (now > most && !most_at_once_.compare_exchange_weak(most, now)) {
    }
    std::lock_guard guard(mutex_);
    if (status) {
      status_threads_.push_back(std::this_thread::get_id());
      statuses_.push_back(*status);
    } else {
      send_threads_.push_back(std::this_thread::get_id());
    }
  }
  void Leave() { --in_flight_; }

  std::atomic<int> in_flight_{0};
  std::atomic<int> most_at_once_{0};
  mutable std::mutex mutex_;
  std::vector<std::thread::id> status_threads_;
  std::vector<std::thread::id> send_threads_;
  std::vector<std::uint32_t> statuses_;
};

class AbortEventThreadTest : public TransferTest {
 protected:
  AbortEventThreadTest() { threads_.Attach(*http_); }
  EventThreads threads_;
};

TEST_F(AbortEventThreadTest, StatusEventsStayOnTheWorkerWhileAStopWakesIt) {
  testsupport::ScriptedServer server({{.steps = {testsupport::Sleep(30s)}}});
  http_->URL = server.Url("/never");
  ASSERT_TRUE(http_->Read(false));
  ASSERT_TRUE(server.WaitForRequests(1, 10s));
  PumpFor(200ms);  // the worker settles into its wait for the response
  ASSERT_TRUE(http_->Busy());

  http_->Abort(false, false);
  ASSERT_TRUE(PumpUntil([&] { return recorder_.Has("OnAborted"); }, 10s));
  PumpFor(200ms);
  EXPECT_EQ(recorder_.Entries(), (Events{"OnAborted"}));

  const std::vector<std::thread::id> sends = threads_.SendThreads();
  ASSERT_EQ(sends.size(), 1u);
  const std::thread::id worker = sends.front();
  const std::thread::id main = std::this_thread::get_id();
  ASSERT_NE(worker, main);
  const std::vector<std::thread::id> statuses = threads_.StatusThreads();
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), main), 0)
      << "OnStatus ran on the main thread";
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), worker),
            static_cast<std::ptrdiff_t>(statuses.size()));
  EXPECT_EQ(threads_.MostAtOnce(), 1) << "two events ran at once";
  // The worker closed its handles itself, so their closing notices came on the worker too.
  EXPECT_TRUE(threads_.SawStatus(inet::INTERNET_STATUS_HANDLE_CLOSING));
}

}  // namespace
}  // namespace e2e
