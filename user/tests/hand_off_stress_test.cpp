// The hand-off of sent messages under load: several senders call the main thread as fast as
// they can while a controller suspends, resumes and kills them at random, and the main thread
// waits without a time limit (a lost wake-up is a hang, which a watchdog turns into a failure),
// now and then from a foreign loop that polls the queue descriptor itself.
//
// It runs for OU_STRESS_SECONDS seconds (default 5); scripts/stress-hand-off.sh runs it longer.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "kernel/thread.h"
#include "user/message_wait.h"
#include "user/window.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kCall = 0x400;  // wparam: the sender's sequence number; lparam: Sender*
constexpr std::uint32_t kQuit = 0x401;

// One sender thread's life. Kept until the test ends: a killed sender's last message may still
// be running on the main thread when the sender has gone.
struct Sender {
  user::HWND window = user::kNoWindow;
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> returned{0};  // the sender's last sequence number that came back
  std::atomic<std::uint64_t> ran{0};       // how many of its calls ran (main thread writes)
  std::atomic<std::uint64_t> last_seen{0};
  std::atomic<bool> out_of_order{false};
  std::atomic<bool> wrong_result{false};
  bool killed = false;
  kernel::ThreadHandle thread;

  static std::uint32_t Run(void* parameter) {
    auto* self = static_cast<Sender*>(parameter);
    for (std::uint64_t seq = 1; !self->stop.load(std::memory_order_relaxed); ++seq) {
      const user::LRESULT result =
          user::SendMessage(self->window, kCall, seq, reinterpret_cast<user::LPARAM>(self));
      if (result != static_cast<user::LRESULT>(seq * 3)) self->wrong_result = true;
      self->returned.store(seq, std::memory_order_relaxed);
    }
    return 0;
  }
};

std::atomic<std::uint64_t> calls_run{0};
std::atomic<bool> quit{false};

user::LRESULT StressProc(user::HWND window, std::uint32_t message, user::WPARAM wparam,
                         user::LPARAM lparam) {
  if (message == kQuit) {
    quit = true;
    return 0;
  }
  if (message != kCall) return user::DefWindowProc(window, message, wparam, lparam);
  auto* sender = reinterpret_cast<Sender*>(lparam);
  if (wparam != sender->last_seen.load(std::memory_order_relaxed) + 1) sender->out_of_order = true;
  sender->last_seen.store(wparam, std::memory_order_relaxed);
  sender->ran.fetch_add(1, std::memory_order_relaxed);
  calls_run.fetch_add(1, std::memory_order_relaxed);
  return static_cast<user::LRESULT>(wparam * 3);
}

std::chrono::seconds Duration() {
  const char* text = std::getenv("OU_STRESS_SECONDS");
  return std::chrono::seconds(text != nullptr ? std::max(1, std::atoi(text)) : 5);
}

// Aborts the process when no call has run for a while although senders are active: with every
// sender blocked in its call and the main thread asleep, only a lost wake-up stops progress.
class Watchdog {
 public:
  Watchdog()
      : thread_([this] {
          std::uint64_t seen = calls_run.load();
          Clock::time_point last_progress = Clock::now();
          while (!done_.load()) {
            std::this_thread::sleep_for(100ms);
            const std::uint64_t now = calls_run.load();
            if (now != seen) {
              seen = now;
              last_progress = Clock::now();
            } else if (Clock::now() - last_progress > 10s) {
              std::fprintf(stderr, "hand-off stalled after %llu calls: a lost wake-up\n",
                           static_cast<unsigned long long>(now));
              std::abort();
            }
          }
        }) {}
  ~Watchdog() {
    done_ = true;
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

TEST(HandOffStress, EveryCallRunsOnceInOrderWhileSendersAreSuspendedAndKilled) {
  ASSERT_TRUE(user::RegisterClass("HandOffStress", &StressProc));
  const user::HWND window = user::CreateWindow("HandOffStress");
  std::deque<std::unique_ptr<Sender>> senders;  // every sender ever started
  constexpr std::size_t kSlots = 3;
  std::vector<Sender*> active(kSlots);
  auto start = [&](std::size_t slot) {
    senders.push_back(std::make_unique<Sender>());
    Sender* sender = senders.back().get();
    sender->window = window;
    sender->thread = kernel::CreateThread(&Sender::Run, sender, false);
    active[slot] = sender;
  };
  for (std::size_t slot = 0; slot < kSlots; ++slot) start(slot);

  const Watchdog watchdog;
  std::atomic<std::uint64_t> suspends{0}, kills{0};
  std::thread controller([&] {
    std::mt19937 random(20261213);
    const Clock::time_point end = Clock::now() + Duration();
    while (Clock::now() < end) {
      Sender* sender = active[random() % kSlots];
      const unsigned action = random() % 100;
      if (action < 40) {
        EXPECT_GE(kernel::SuspendThread(sender->thread), 0);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 100));
        EXPECT_GE(kernel::ResumeThread(sender->thread), 0);
        suspends++;
      } else if (action < 45) {
        EXPECT_TRUE(kernel::TerminateThread(sender->thread, 9));
        EXPECT_EQ(kernel::WaitForSingleObject(sender->thread, 10000), kernel::kWaitObject0);
        sender->killed = true;
        kills++;
        start(static_cast<std::size_t>(std::find(active.begin(), active.end(), sender) -
                                       active.begin()));
      } else {
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
      }
    }
    for (Sender* sender : active) sender->stop = true;
    for (Sender* sender : active)
      EXPECT_EQ(kernel::WaitForSingleObject(sender->thread, 10000), kernel::kWaitObject0);
    user::SendMessage(window, kQuit, 0, 0);
  });

  // The main thread: the message wait of the program's loops, and now and then a loop of its own
  // that only polls the queue's descriptor, as a toolkit's modal loop does.
  std::uint64_t rounds = 0, foreign_rounds = 0;
  while (!quit) {
    if (++rounds % 20000 == 0) {
      pollfd queue{user::MessageQueueFd(), POLLIN, 0};
      for (int i = 0; i < 500 && !quit; ++i, ++foreign_rounds) {
        ASSERT_EQ(poll(&queue, 1, -1), 1);
        user::DispatchSentMessages();
      }
      continue;
    }
    ASSERT_EQ(user::MsgWaitForMultipleObjects({}, false, kernel::kInfinite, user::kQsSendMessage),
              kernel::kWaitObject0);
    user::DispatchSentMessages();
  }
  controller.join();

  std::uint64_t returned = 0;
  for (const auto& sender : senders) {
    const std::uint64_t ran = sender->ran, back = sender->returned;
    EXPECT_FALSE(sender->out_of_order);
    EXPECT_FALSE(sender->wrong_result);
    // A killed sender's last call may have run without coming back; nothing runs twice.
    if (sender->killed) {
      EXPECT_TRUE(ran == back || ran == back + 1) << ran << " ran, " << back << " came back";
    } else {
      EXPECT_EQ(ran, back);
    }
    returned += back;
  }
  std::printf("%llu calls (%llu from the foreign loop's rounds), %llu suspends, %llu kills\n",
              static_cast<unsigned long long>(calls_run.load()),
              static_cast<unsigned long long>(foreign_rounds),
              static_cast<unsigned long long>(suspends.load()),
              static_cast<unsigned long long>(kills.load()));
  EXPECT_GT(returned, 0u);
  EXPECT_GT(kills.load(), 0u);
  user::DestroyWindow(window);
  EXPECT_TRUE(user::UnregisterClass("HandOffStress"));
}

}  // namespace
