/*
 * Decides, wait by wait, whether to spin before blocking, and backs off when spinning does not
 * pay. Begin clears the per-wait record and picks a plan; Woke then measures how long the reported
 * block lasted. A block of kIdleBlock or more marks the waiter idle so the next waits block at
 * once; a short block after a spin doubles a penalty and skips that many later spins.
 */
#include "kernel/spin_then_block.h"

#include <algorithm>
#include <atomic>

namespace kernel {

namespace {

std::atomic<bool> spin_waits_enabled{true};

}  // namespace

void SetSpinWaitsEnabled(bool enabled) noexcept {
  spin_waits_enabled.store(enabled, std::memory_order_relaxed);
}

bool SpinWaitsEnabled() noexcept {
  return spin_waits_enabled.load(std::memory_order_relaxed);
}

SpinThenBlock::Plan SpinThenBlock::Begin() noexcept {
  block_start_ = Clock::time_point{};  // a block that was never reported does not count
  spun_ = false;
  // Spinning can be switched off for the whole process with SetSpinWaitsEnabled.
  if (!SpinWaitsEnabled()) return Plan::kOff;
  if (idle_) return Plan::kBlock;
  if (skip_ > 0) {
    --skip_;
    return Plan::kBlock;
  }
  return Plan::kSpin;
}

void SpinThenBlock::Woke() noexcept {
  if (block_start_ == Clock::time_point{}) return;
  const Clock::duration blocked = Clock::now() - block_start_;
  block_start_ = Clock::time_point{};
  // Any short block clears idle, so spinning resumes after the next wake.
  idle_ = blocked >= kIdleBlock;
  if (idle_ || !spun_) return;  // nothing was coming: not the spin's fault
  // The penalty runs 1, 2, 4 and so on up to kMaxPenalty; skip_ then makes that many Begin calls
  // block without spinning.
  penalty_ = std::min(kMaxPenalty, std::max<std::uint32_t>(1, penalty_ * 2));
  skip_ = penalty_;
}

}  // namespace kernel
