// A loopback address nobody answers: a listener whose accept queue is full and never drained, so
// the kernel drops further connection attempts and a connect to it waits out its time-out. For
// tests of the connecting phase (stops, time-outs).
//
// Construction makes the listener and fills its queue; throws std::runtime_error when it can't.
// Destruction closes everything. Threads: use the object from one thread; connects may come from
// any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace testsupport {

class UnansweredAddress {
 public:
  UnansweredAddress();
  ~UnansweredAddress();
  UnansweredAddress(const UnansweredAddress&) = delete;
  UnansweredAddress& operator=(const UnansweredAddress&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  std::vector<int> fillers_;
  std::uint16_t port_ = 0;
};

}  // namespace testsupport
