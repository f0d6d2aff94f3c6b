#include "kernel/spin_then_block.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A spin that never sees its answer, followed by a block of `blocked`.
void FailedSpin(kernel::SpinThenBlock& spin, std::chrono::milliseconds blocked = 0ms) {
  ASSERT_FALSE(spin.Spin([] { return false; }));
  std::this_thread::sleep_for(blocked);
  spin.Woke();
}

// Waits that block at once until the penalty is used up; true when none of them spun.
bool SkipPenalty(kernel::SpinThenBlock& spin) {
  bool spun = false;
  while (spin.PenaltyLeft() > 0) {
    spin.Spin([&] { return spun = true; });
    spin.Woke();
  }
  return !spun;
}

TEST(SpinThenBlock, AnAnswerWhileSpinningEndsTheSpinAtOnce) {
  kernel::SpinThenBlock spin;
  int calls = 0;
  EXPECT_TRUE(spin.Spin([&] { return ++calls == 3; }));
  EXPECT_EQ(calls, 3);
  spin.Woke();  // harmless after a spin that succeeded
  EXPECT_EQ(spin.PenaltyLeft(), 0u);
}

TEST(SpinThenBlock, ASpinIsBoundedInTime) {
  kernel::SpinThenBlock spin;
  const Clock::time_point start = Clock::now();
  EXPECT_FALSE(spin.Spin([] { return false; }));
  const auto took = Clock::now() - start;
  EXPECT_GE(took, kernel::SpinThenBlock::kMaxSpin);
  EXPECT_LT(took, 50ms);  // generous: a preempted spinner may overrun its bound
}

TEST(SpinThenBlock, ShortBlocksAfterFailedSpinsBackOffUpToTheBound) {
  kernel::SpinThenBlock spin;
  for (std::uint32_t expected : {1u, 2u, 4u, 8u, 16u, 32u, 64u, 64u}) {
    FailedSpin(spin);
    EXPECT_EQ(spin.PenaltyLeft(), expected);
    EXPECT_TRUE(SkipPenalty(spin)) << "a penalised wait spun";
  }
  // A success halves the penalty: the next failure doubles it from there.
  EXPECT_TRUE(spin.Spin([] { return true; }));
  FailedSpin(spin);
  EXPECT_EQ(spin.PenaltyLeft(), 64u);
  EXPECT_TRUE(SkipPenalty(spin));
  for (int i = 0; i < 7; ++i) EXPECT_TRUE(spin.Spin([] { return true; }));
  FailedSpin(spin);
  EXPECT_EQ(spin.PenaltyLeft(), 1u);
}

TEST(SpinThenBlock, AfterAnIdleWaitTheNextWaitsBlockAtOnceUntilOneIsShort) {
  kernel::SpinThenBlock spin;
  FailedSpin(spin, 12ms);  // longer than kIdleBlock: nothing was coming
  EXPECT_EQ(spin.PenaltyLeft(), 0u);
  EXPECT_TRUE(spin.Idle());
  bool asked = false;
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(spin.Spin([&] { return asked = true; }));
    std::this_thread::sleep_for(11ms);
    spin.Woke();
  }
  EXPECT_FALSE(asked) << "an idle thread spun";
  // A short block ends the idle spell without a penalty: there was no spin to blame.
  EXPECT_FALSE(spin.Spin([&] { return asked = true; }));
  spin.Woke();
  EXPECT_FALSE(spin.Idle());
  EXPECT_EQ(spin.PenaltyLeft(), 0u);
  EXPECT_TRUE(spin.Spin([&] { return asked = true; }));
  // A block that was never reported does not count against a later wait.
  EXPECT_FALSE(spin.Spin([] { return false; }));
  std::this_thread::sleep_for(11ms);
  EXPECT_TRUE(spin.Spin([] { return true; }));
  spin.Woke();
  EXPECT_FALSE(spin.Idle());
}

TEST(SpinThenBlock, DisabledSpinningBlocksAtOnce) {
  kernel::SetSpinWaitsEnabled(false);
  kernel::SpinThenBlock spin;
  bool asked = false;
  EXPECT_FALSE(spin.Spin([&] { return asked = true; }));
  EXPECT_FALSE(asked);
  kernel::SetSpinWaitsEnabled(true);
  EXPECT_TRUE(spin.Spin([] { return true; }));
}

}  // namespace
