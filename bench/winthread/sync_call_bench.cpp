// Round trip of one synchronised call from a worker to the main thread and back while the main
// thread sits in its message wait (TCustomWinThread::Execute with WaitThread), beside a bare
// reference: a worker and a main thread handing a call over with a mutex, a condition variable
// and an eventfd the main thread polls.
//
// BM_ChannelRoundTrip/cores:C/spin:S/hog:H
//   cores 1: both threads pinned to one core; 2: pinned to two cores; 0: unpinned (as a transfer
//   runs). spin 1: the channel as built (both sides spin briefly before they block); spin 0: the
//   plain blocking path (kernel::SetSpinWaitsEnabled(false)), measured in the same run. hog 1: a
//   third, CPU-bound thread competes for the two cores (oversubscription).
// BM_BareRoundTrip/C: the bare reference, C as above (1 or 2).
// Counters: median and 90th percentile of the single round trips in microseconds, and
// allocations per call (operator new, both threads).
//
// BM_IdleMessageLoop/spin:S/period_ms:P: the main thread in the application's message loop for
// 10 s while a worker sends nothing (P 0) or one synchronised call every P ms; main_cpu_ms is
// the CPU time the main thread used, with the spin (S 1) and with plain blocking (S 0).
//
// BM_WorkWithCalls/sync:S: a worker that does about 3 µs of copying per 4 KiB "block" (the cost
//   of a block of a download into memory here), 100,000 blocks, with (S 1) or without (S 0) one
//   synchronised call per block, as a transfer with OnProgress makes: what the call adds to work
//   that keeps the worker busy, without a network or a memory sink's page faults.
//
// BM_Execute: the cost of one Execute with WaitThread (a new thread per run), with an empty run,
// without (arg 0) and with (arg 1) an OnFinish handler (one synchronised call).
//
//   cmake --preset release && cmake --build build/release --target winthread_bench
//   build/release/bench/winthread/winthread_bench
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "kernel/spin_then_block.h"
#include "vcl/application.h"
#include "vcl/component.h"
#include "winthread/win_thread.h"

namespace {

std::atomic<long> allocations{0};

}  // namespace

// Counting allocator: every operator new of the process goes through these two.
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// GCC pairs free() with the operator new it sees being replaced here and warns; the pairing is
// right, since the replacement allocates with malloc().
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop

namespace {

using Clock = std::chrono::steady_clock;

void PinCallingThread(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// CPU time of the calling thread so far, in milliseconds.
double ThreadCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

void UnpinCallingThread() {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int cpus = static_cast<int>(std::thread::hardware_concurrency());
  for (int i = 0; i < cpus; ++i) CPU_SET(i, &set);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// The worker's core for a placement: the main thread takes core 0.
int WorkerCpu(std::int64_t cores) {
  return cores == 1 ? 0 : 1;
}

// Pins the calling thread for a placement (0: leaves it free).
void Place(std::int64_t cores, int cpu) {
  if (cores != 0) PinCallingThread(cpu);
}

// A CPU-bound thread on no particular core while it lives.
class Hog {
 public:
  explicit Hog(bool run) {
    if (run)
      thread_ = std::thread([this] {
        std::uint64_t spins = 0;
        while (!stop_.load(std::memory_order_relaxed)) benchmark::DoNotOptimize(++spins);
      });
  }
  ~Hog() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  Hog(const Hog&) = delete;
  Hog& operator=(const Hog&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Spinning on or off for one benchmark, restored after it.
class SpinSetting {
 public:
  explicit SpinSetting(bool on) : was_(kernel::SpinWaitsEnabled()) {
    kernel::SetSpinWaitsEnabled(on);
  }
  ~SpinSetting() { kernel::SetSpinWaitsEnabled(was_); }
  SpinSetting(const SpinSetting&) = delete;
  SpinSetting& operator=(const SpinSetting&) = delete;

 private:
  bool was_;
};

// Sets median, p90 (microseconds) and allocations per call from the recorded round trips.
void Report(benchmark::State& state, std::vector<double>& micros, long allocated) {
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p90_us"] = micros[micros.size() * 9 / 10];
  state.counters["allocs_per_call"] =
      static_cast<double>(allocated) / static_cast<double>(micros.size());
}

struct Target {
  long calls = 0;
  void Run() { ++calls; }
};

void BM_ChannelRoundTrip(benchmark::State& state) {
  const std::int64_t cores = state.range(0);
  const SpinSetting spin(state.range(1) == 1);
  const Hog hog(state.range(2) == 1);
  auto owner = vcl::MakeComponent<vcl::TComponent>();
  auto* thread = new winthread::TCustomWinThread(owner.get());
  Target target;
  std::vector<double> micros;
  micros.reserve(static_cast<size_t>(state.max_iterations));
  long allocated = 0;
  thread->SetOnExecute(vcl::TNotifyEvent([&](vcl::TObject*) {
    Place(cores, WorkerCpu(cores));
    thread->Synchronize(&target, &Target::Run);  // warm up the path
    const long before = allocations.load();
    for (auto _ : state) {
      const Clock::time_point start = Clock::now();
      thread->Synchronize(&target, &Target::Run);
      micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    allocated = allocations.load() - before;
  }));
  thread->SetWaitThread(true);
  Place(cores, 0);
  thread->Execute();
  UnpinCallingThread();
  Report(state, micros, allocated);
  benchmark::DoNotOptimize(target.calls);
}

// The main thread in the application's message loop for 10 s; a worker ends it with a
// synchronised call, after sending one every period_ms meanwhile (none for 0).
void BM_IdleMessageLoop(benchmark::State& state) {
  const SpinSetting spin(state.range(0) == 1);
  const auto period = std::chrono::milliseconds(state.range(1));
  constexpr auto kIdle = std::chrono::seconds(10);
  double cpu_ms = 0;
  long calls = 0;
  for (auto _ : state) {
    auto owner = vcl::MakeComponent<vcl::TComponent>();
    auto* thread = new winthread::TCustomWinThread(owner.get());
    struct Quit {
      bool done = false;  // main thread only
      void Run() { done = true; }
    } quit;
    Target tick;
    thread->SetOnExecute(vcl::TNotifyEvent([&](vcl::TObject*) {
      const Clock::time_point end = Clock::now() + kIdle;
      if (period.count() == 0) {
        std::this_thread::sleep_until(end);
      } else {
        for (Clock::time_point next = Clock::now() + period; next < end; next += period) {
          std::this_thread::sleep_until(next);
          thread->Synchronize(&tick, &Target::Run);
        }
        std::this_thread::sleep_until(end);
      }
      thread->Synchronize(&quit, &Quit::Run);
    }));
    const double before = ThreadCpuMs();
    thread->Execute();
    // The loop of TApplication::Run, which ends for good once terminated.
    while (!quit.done) vcl::Application().HandleMessage();
    cpu_ms += ThreadCpuMs() - before;
    calls += tick.calls;
  }
  state.counters["main_cpu_ms"] = cpu_ms / static_cast<double>(state.iterations());
  state.counters["calls"] = static_cast<double>(calls) / static_cast<double>(state.iterations());
}

void BM_BareRoundTrip(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable answered;
  Target target;
  Target* request = nullptr;  // guarded by mutex
  bool done = false;          // guarded by mutex
  bool quit = false;          // guarded by mutex
  const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

  auto call = [&](Target* t) {
    {
      std::lock_guard guard(mutex);
      request = t;
      done = false;
    }
    const std::uint64_t one = 1;
    (void)!write(wake, &one, sizeof one);
    std::unique_lock guard(mutex);
    answered.wait(guard, [&] { return done; });
  };

  std::vector<double> micros;
  micros.reserve(static_cast<size_t>(state.max_iterations));
  long allocated = 0;
  std::thread worker([&] {
    PinCallingThread(WorkerCpu(state.range(0)));
    call(&target);
    const long before = allocations.load();
    for (auto _ : state) {
      const Clock::time_point start = Clock::now();
      call(&target);
      micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    allocated = allocations.load() - before;
    std::lock_guard guard(mutex);
    quit = true;
    const std::uint64_t one = 1;
    (void)!write(wake, &one, sizeof one);
  });

  PinCallingThread(0);
  for (;;) {
    pollfd p{wake, POLLIN, 0};
    poll(&p, 1, -1);
    std::uint64_t count = 0;
    (void)!read(wake, &count, sizeof count);
    Target* t = nullptr;
    {
      std::lock_guard guard(mutex);
      if (quit) break;
      t = request;
      request = nullptr;
    }
    if (t == nullptr) continue;
    t->Run();
    std::lock_guard guard(mutex);
    done = true;
    answered.notify_one();
  }
  worker.join();
  UnpinCallingThread();
  close(wake);
  Report(state, micros, allocated);
  benchmark::DoNotOptimize(target.calls);
}

void BM_WorkWithCalls(benchmark::State& state) {
  const bool sync = state.range(0) == 1;
  constexpr int kBlocks = 100000;
  for (auto _ : state) {
    auto owner = vcl::MakeComponent<vcl::TComponent>();
    auto* thread = new winthread::TCustomWinThread(owner.get());
    Target target;
    thread->SetOnExecute(vcl::TNotifyEvent([&](vcl::TObject*) {
      std::vector<char> from(1 << 16, 'x'), to(1 << 16);
      for (int block = 0; block < kBlocks; ++block) {
        std::memcpy(to.data(), from.data(), to.size());  // about 3 µs here
        benchmark::DoNotOptimize(to.data());
        if (sync) thread->Synchronize(&target, &Target::Run);
      }
    }));
    thread->SetWaitThread(true);
    thread->Execute();
  }
  state.counters["us_per_block"] = benchmark::Counter(
      static_cast<double>(kBlocks) * 1e-6,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Execute(benchmark::State& state) {
  auto owner = vcl::MakeComponent<vcl::TComponent>();
  auto* thread = new winthread::TCustomWinThread(owner.get());
  thread->SetOnExecute(vcl::TNotifyEvent([](vcl::TObject*) {}));
  if (state.range(0) == 1) thread->SetOnFinish(vcl::TNotifyEvent([](vcl::TObject*) {}));
  thread->SetWaitThread(true);
  thread->Execute();  // the first renewal also ends the component's initial thread
  for (auto _ : state) thread->Execute();
}

BENCHMARK(BM_ChannelRoundTrip)
    ->ArgNames({"cores", "spin", "hog"})
    ->ArgsProduct({{1, 2, 0}, {1, 0}, {0}})
    ->Args({0, 1, 1})
    ->Args({0, 0, 1})
    ->UseRealTime();
BENCHMARK(BM_BareRoundTrip)->Arg(1)->Arg(2)->UseRealTime();
BENCHMARK(BM_IdleMessageLoop)
    ->ArgNames({"spin", "period_ms"})
    ->ArgsProduct({{1, 0}, {0, 20}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkWithCalls)
    ->ArgName("sync")
    ->DenseRange(0, 1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Execute)->Arg(0)->Arg(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
