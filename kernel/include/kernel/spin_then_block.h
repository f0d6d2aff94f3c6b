// A waiter's policy for spinning briefly before it blocks.
//
// Waking a thread that sleeps costs the system far more (tens of microseconds on a virtual CPU)
// than handing work to a thread that is already running. A waiter that expects its answer within
// microseconds therefore first watches for it on the CPU, and blocks only when it does not come:
//
//   kernel::SpinThenBlock& spin = ...;       // one per waiting thread, kept across waits
//   if (!spin.Spin([&] { return ready.load(std::memory_order_acquire); })) {
//     block_until_ready();
//     spin.Woke();
//   }
//
// Spinning only pays while the other side answers quickly and has a CPU of its own. The policy
// keeps it from costing more than it saves:
//   - a spin lasts at most kMaxSpin;
//   - a spin that had to block and was answered soon after (within kIdleBlock: the answer was
//     merely late, or the other thread had to wait for a CPU the spinner held) doubles a penalty,
//     and that many following waits block at once; a spin that succeeds halves it again;
//   - a block longer than kIdleBlock is an idle wait (nothing was coming), not a failed spin: it
//     leaves the penalty as it is, and the waits that follow block at once, without spinning,
//     until one of them is short again. So a thread that waits idle, or for work that comes
//     seldom (a slow download's blocks), uses no more CPU than a plain blocking wait, and a burst
//     of work after a pause spins from its second wait on.
// SetSpinWaitsEnabled(false) makes every Spin return at once (plain blocking), for measurements
// and for machines where spinning is unwanted.
//
// Threads: a SpinThenBlock belongs to the one thread that waits with it (not shared, no lock).
// SetSpinWaitsEnabled and SpinWaitsEnabled are safe on any thread. Nothing here blocks, allocates
// or throws, except that Spin propagates an exception of the caller's predicate.
#pragma once

#include <chrono>
#include <cstdint>

namespace kernel {

// Tells the CPU that the caller is in a spin loop (x86 pause, ARM yield): the sibling hyper-
// thread gets the pipeline and leaving the loop costs no mis-speculation.
inline void CpuRelax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
  asm volatile("yield" ::: "memory");
#endif
}

void SetSpinWaitsEnabled(bool enabled) noexcept;
bool SpinWaitsEnabled() noexcept;

class SpinThenBlock {
 public:
  static constexpr std::chrono::nanoseconds kMaxSpin{std::chrono::microseconds(50)};
  static constexpr std::chrono::nanoseconds kIdleBlock{std::chrono::milliseconds(10)};
  static constexpr std::uint32_t kMaxPenalty = 64;

  // Calls `ready` until it returns true (then true) or the spin ends without it (then false:
  // the caller blocks and calls Woke() when the block ends). Returns false at once, without
  // calling `ready`, while a penalty lasts or spinning is disabled.
  template <class Ready>
  bool Spin(Ready&& ready) {
    const Plan plan = Begin();
    if (plan == Plan::kSpin) {
      const Clock::time_point end = Clock::now() + kMaxSpin;
      for (;;) {
        if (ready()) {
          Succeeded();
          return true;
        }
        for (int i = 0; i < kRelaxesPerCheck; ++i) CpuRelax();
        if (Clock::now() >= end) break;
      }
      spun_ = true;
    }
    if (plan != Plan::kOff) block_start_ = Clock::now();
    return false;
  }

  // The block that followed a Spin that returned false has ended. Harmless after a Spin that
  // returned true, and a second time.
  void Woke() noexcept;

  // For tests: the number of waits that will still block at once for a penalty, and whether the
  // last block was an idle wait.
  std::uint32_t PenaltyLeft() const noexcept { return skip_; }
  bool Idle() const noexcept { return idle_; }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr int kRelaxesPerCheck = 8;
  enum class Plan { kSpin, kBlock, kOff };  // kBlock: block at once, but time the block

  Plan Begin() noexcept;
  void Succeeded() noexcept { penalty_ >>= 1; }

  std::uint32_t penalty_ = 0;        // waits to skip after the next failure is penalty_ * 2
  std::uint32_t skip_ = 0;           // waits that still block at once
  bool idle_ = false;                // the last block was an idle wait
  bool spun_ = false;                // the pending block follows a spin that failed
  Clock::time_point block_start_{};  // of the pending block; the epoch when none is pending
};

}  // namespace kernel
