/*
 * Moves the calling thread into a fresh network namespace and shapes its loopback. The MTU is set
 * and `lo` brought up through socket ioctls; then, when a rate is given, a tbf qdisc is added by
 * running `tc` as a child process whose output is captured through a pipe. Each step reports
 * failure as a readable string and success as an empty one, and EnterEmulatedLink stops at the
 * first failure. `tc` is looked up before the unshare, so a missing tool leaves the thread on its
 * original network.
 */
#include "testsupport/emulated_link.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

// posix_spawn takes the environment explicitly; the child gets this process's own.
extern char** environ;

namespace testsupport {
namespace {

std::string Errno(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// `tc` where iproute2 puts it: sbin is not on every PATH (sudo, CI runners).
std::string FindTc() {
  for (const char* path : {"/usr/sbin/tc", "/sbin/tc", "/usr/bin/tc", "/bin/tc"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return "";
}

// Runs `argv` to its end; "" when it exits 0, otherwise its exit status and what it printed.
std::string Run(const std::vector<std::string>& argv) {
  int pipe_fds[2];
  // O_CLOEXEC keeps both pipe ends out of the child except through the dup2 actions, so only tc's
  // stdout and stderr hold the write end.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return Errno("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must be closed before reading, or read would never see end-of-file.
  close(pipe_fds[1]);
  std::string output;
  if (spawned == 0) {
    char buffer[512];
    ssize_t got;
    // Reads until end-of-file or a real error; an interrupted read is retried.
    while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
      if (got > 0) output.append(buffer, static_cast<std::size_t>(got));
    }
  }
  close(pipe_fds[0]);
  // posix_spawn returns its error number instead of setting errno, hence strerror(spawned).
  if (spawned != 0) return argv[0] + ": " + std::strerror(spawned);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // The message shows the raw wait status rather than the exit code: an exit code of 2 appears as
  // status 512.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  std::string command;
  for (const std::string& arg : argv) command += (command.empty() ? "" : " ") + arg;
  return command + " failed (status " + std::to_string(status) + "): " + output;
}

// `lo` up at `mtu`, through the interface ioctls of a socket made inside the namespace.
std::string BringLoopbackUp(int mtu) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Errno("socket");
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  std::string why;
  request.ifr_mtu = mtu;
  if (ioctl(fd, SIOCSIFMTU, &request) != 0) why = Errno("lo: MTU " + std::to_string(mtu));
  // Flags are read first so that setting IFF_UP keeps the others; each ioctl runs only if every
  // one before it succeeded.
  if (why.empty() && ioctl(fd, SIOCGIFFLAGS, &request) != 0) why = Errno("lo: flags");
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  if (why.empty() && ioctl(fd, SIOCSIFFLAGS, &request) != 0) why = Errno("lo: up");
  close(fd);
  return why;
}

}  // namespace

std::string EnterEmulatedLink(const LinkShape& shape) {
  // Checked first so that a machine without iproute2 keeps the thread on its network.
  const std::string tc = shape.rate.empty() ? "" : FindTc();
  if (!shape.rate.empty() && tc.empty()) return "tc (iproute2) is not installed";
  if (unshare(CLONE_NEWNET) != 0) {
    return Errno("cannot make a network namespace (unshare; needs root or CAP_SYS_ADMIN)");
  }
  if (std::string why = BringLoopbackUp(shape.mtu); !why.empty()) return why;
  if (shape.rate.empty()) return "";
  return Run({tc, "qdisc", "add", "dev", "lo", "root", "tbf", "rate", shape.rate, "burst",
              shape.burst, "latency", shape.latency});
}

}  // namespace testsupport
