/*
 * Starts the fetch program as a child, with its standard streams in files or on a pseudo-terminal,
 * and gives the test its exit code and output. In terminal mode a drain thread appends everything
 * the master side yields to terminal_ under mutex_, while Terminal and WaitForTerminal read it
 * from the test thread. WaitExit reaps the child by polling and caches its code. The destructor
 * kills a child that is still running and reaps it, then joins the drain thread and closes the
 * master.
 */
#include "fetch_process.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace fetchtest {
namespace {

// The environment without proxy settings.
std::vector<std::string> Environment() {
  // Matched as prefixes that include '=', so a variable such as http_proxy_extra is kept. Both
  // cases are listed because the match is case-sensitive.
  static const char* const kDropped[] = {"http_proxy=", "https_proxy=", "no_proxy=", "all_proxy=",
                                         "HTTP_PROXY=", "HTTPS_PROXY=", "NO_PROXY=", "ALL_PROXY="};
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    bool dropped = false;
    for (const char* name : kDropped) dropped |= std::strncmp(*entry, name, std::strlen(name)) == 0;
    if (!dropped) environment.emplace_back(*entry);
  }
  return environment;
}

// The pointers point into texts, which must stay alive and unchanged until execve. A final nullptr
// ends the array, as execve requires.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

FetchProcess::FetchProcess(const std::vector<std::string>& arguments, Output output) {
  std::vector<std::string> argv_texts = {FETCH_PROGRAM};
  argv_texts.insert(argv_texts.end(), arguments.begin(), arguments.end());
  std::vector<std::string> env_texts = Environment();
  // Everything the child needs is prepared before the fork: after it only async-signal-safe
  // calls.
  std::vector<char*> argv = Pointers(argv_texts);
  std::vector<char*> envp = Pointers(env_texts);
  const pid_t parent = getpid();
  if (output == Output::kTerminal) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 100;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
  } else {
    const int out =
        open(dir_.File("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err =
        open(dir_.File("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_ = fork();
    // The copies made by dup2 lack close-on-exec, so they survive execve while the O_CLOEXEC
    // originals are closed.
    if (pid_ == 0) {
      dup2(in, STDIN_FILENO);
      dup2(out, STDOUT_FILENO);
      dup2(err, STDERR_FILENO);
    } else {
      close(out);
      close(err);
      close(in);
    }
  }
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive a crashed test
    // If the parent died before prctl took effect, the death signal will never come, so the child
    // leaves with 127.
    if (getppid() != parent) _exit(127);
    execve(argv[0], argv.data(), envp.data());
    // Reached only when execve fails. _exit runs no atexit handlers and does not flush the stdio
    // buffers copied from the parent.
    _exit(127);
  }
  EXPECT_GT(pid_, 0) << "cannot start " << FETCH_PROGRAM << ": " << std::strerror(errno);
  if (pid_ > 0 && master_ >= 0) drain_ = std::thread([this] { Drain(); });
}

FetchProcess::~FetchProcess() {
  // Only a child that has not yet exited is killed. The drain thread ends once the terminal
  // closes, so it is joined after the reaping, and the master is closed last.
  if (pid_ > 0 && !WaitExit(std::chrono::milliseconds(0))) {
    kill(pid_, SIGKILL);
    WaitExit(std::chrono::seconds(10));
  }
  if (drain_.joinable()) drain_.join();
  if (master_ >= 0) close(master_);
}

std::optional<int> FetchProcess::WaitExit(std::chrono::milliseconds limit) {
  // Once known, the code is returned again without waitpid. A child that never started reads as
  // 127.
  if (exit_code_ || pid_ <= 0) return pid_ <= 0 ? std::optional<int>(127) : exit_code_;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // A death by signal reads as 128 plus the signal number, so SIGKILL gives 137.
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exit_code_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void FetchProcess::Interrupt() {
  if (master_ >= 0) {
    const char ctrl_c = 3;  // VINTR of a fresh terminal
    ASSERT_EQ(write(master_, &ctrl_c, 1), 1);
  } else if (pid_ > 0) {
    kill(pid_, SIGINT);
  }
}

std::string FetchProcess::Stdout() const {
  return testsupport::ReadFile(dir_.File("stdout"));
}

std::string FetchProcess::Stderr() const {
  return testsupport::ReadFile(dir_.File("stderr"));
}

std::string FetchProcess::Terminal() const {
  kernel::MutexLock guard(mutex_);
  return terminal_;
}

bool FetchProcess::WaitForTerminal(const std::string& text, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (Terminal().find(text) != std::string::npos) return true;
    // After the exit one last look decides, so a program that has finished doesn't wait out the
    // limit.
    if (WaitExit(std::chrono::milliseconds(0))) return Terminal().find(text) != std::string::npos;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void FetchProcess::Drain() {
  char buffer[4096];
  for (;;) {
    const ssize_t count = read(master_, buffer, sizeof buffer);
    if (count > 0) {
      kernel::MutexLock guard(mutex_);
      terminal_.append(buffer, static_cast<std::size_t>(count));
    } else if (count < 0 && errno == EINTR) {
      continue;
    } else {
      return;  // EIO: the terminal's last holder (the program) has gone
    }
  }
}

FetchResult RunFetch(const std::vector<std::string>& arguments, std::chrono::milliseconds limit) {
  FetchProcess process(arguments);
  // On a time-out the code is -1. The files are read before process is destroyed at return, which
  // kills the child.
  const std::optional<int> code = process.WaitExit(limit);
  EXPECT_TRUE(code.has_value()) << "fetch still runs after " << limit.count() << " ms";
  return {code.value_or(-1), process.Stdout(), process.Stderr()};
}

}  // namespace fetchtest
