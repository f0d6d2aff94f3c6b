// fetch, the transfer component's command-line program, against the curl and wget command lines:
// the same 1 GiB file from a local nginx (sendfile on) into a file, one process per download, as
// a user compares them.
//
//   BM_Fetch   fetch URL -o FILE      (standard error is no terminal: no progress line)
//   BM_Curl    curl -s -o FILE URL    the reference
//   BM_Wget    wget -q -O FILE URL    (skipped when wget is not installed)
//
//   cmake --preset release -B build/release
//   cmake --build build/release --target fetch_tool_bench
//   build/release/bench/fetch/fetch_tool_bench
//
// Defaults: 5 repetitions, randomly interleaved (so machine noise hits every tool alike),
// aggregates only; any --benchmark_repetitions flag replaces these defaults.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>

#include "bench_support.h"
#include "testsupport/nginx_server.h"

namespace {

constexpr std::uint64_t kFileSize = 1ull << 30;

// The server and the output folder live until the program ends; their destructors stop nginx
// and remove the 1 GiB file and the folder.
testsupport::NginxServer& Server() {
  static testsupport::NginxServer server;
  static const bool written =
      (bench::WriteFilledFile(server.docroot() + "/big.bin", kFileSize), true);
  (void)written;
  return server;
}

std::string Output() {
  static const testsupport::TempDir dir("fetch-bench");
  return dir.File("out.bin");
}

void BM_Fetch(benchmark::State& state) {
  bench::RunTool(state, {FETCH_PROGRAM, Server().Url("/big.bin"), "-o", Output()}, kFileSize,
                 Output());
}

void BM_Curl(benchmark::State& state) {
  bench::RunCurlTool(state, Server().Url("/big.bin"), kFileSize, Output());
}

void BM_Wget(benchmark::State& state) {
  if (access("/usr/bin/wget", X_OK) != 0) {
    state.SkipWithError("wget is not installed");
    return;
  }
  bench::RunTool(state, {"wget", "-q", "-O", Output(), Server().Url("/big.bin")}, kFileSize,
                 Output());
}

BENCHMARK(BM_Fetch)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Curl)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Wget)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  bench::RunBenchmarks(argc, argv, 5);
  return 0;
}
