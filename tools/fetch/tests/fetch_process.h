// The fetch program under test: started as a user starts it, with its standard output and error
// kept apart in files, or with both on a pseudo-terminal (so that it sees a terminal, and Ctrl-C
// is a real terminal interrupt). The proxy variables of the environment are left out, so that a
// test's transfers go where its URLs say.
//
// Ownership: owns the child (killed and reaped on destruction) and, for a terminal, the master
// side and the thread that drains it. Threads: use from the test's main thread.
// Failures: a program that can't be started fails the test (EXPECT) and reads as exit code 127.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kernel/mutex.h"
#include "testsupport/process.h"

namespace fetchtest {

class FetchProcess {
 public:
  enum class Output { kFiles, kTerminal };

  // Starts FETCH_PROGRAM with `arguments`.
  explicit FetchProcess(const std::vector<std::string>& arguments, Output output = Output::kFiles);
  ~FetchProcess();
  FetchProcess(const FetchProcess&) = delete;
  FetchProcess& operator=(const FetchProcess&) = delete;

  // The exit code (128 + the signal after a signal), or nothing while it still runs at `limit`.
  std::optional<int> WaitExit(std::chrono::milliseconds limit);
  // Ctrl-C: the interrupt character typed on the terminal, or SIGINT without one.
  void Interrupt();

  std::string Stdout() const;    // kFiles
  std::string Stderr() const;    // kFiles
  std::string Terminal() const;  // kTerminal: everything written to the terminal so far
  // Waits until the terminal has shown `text`; false after `limit` or when the program ended.
  bool WaitForTerminal(const std::string& text, std::chrono::milliseconds limit);

 private:
  void Drain();

  testsupport::TempDir dir_{"fetch-run"};
  pid_t pid_ = -1;
  int master_ = -1;
  std::optional<int> exit_code_;
  std::thread drain_;
  mutable kernel::Mutex mutex_;
  std::string terminal_ OU_GUARDED_BY(mutex_);
};

// Runs fetch to its end (at most `limit`, then it is killed): exit code, standard output, error.
struct FetchResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};
FetchResult RunFetch(const std::vector<std::string>& arguments,
                     std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace fetchtest
