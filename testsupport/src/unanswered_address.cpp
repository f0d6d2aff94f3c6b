/*
 * Holds a loopback port whose listen queue is already full and which never accepts. A listener on
 * a free port with backlog 0 gets two nonblocking connects that are never accepted. The listener
 * and both fillers stay open until the destructor closes them.
 */
#include "testsupport/unanswered_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace testsupport {

UnansweredAddress::UnansweredAddress() {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Binding to port 0 lets the kernel choose a free port. getsockname writes it back into address,
  // which the fillers then connect to.
  socklen_t length = sizeof address;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listener_, 0) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (listener_ >= 0) close(listener_);
    throw std::runtime_error("cannot make the listener");
  }
  port_ = ntohs(address.sin_port);
  // Fill the queue (a backlog of 0 still queues one connection).
  for (int i = 0; i < 2; ++i) {
    const int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(filler, reinterpret_cast<sockaddr*>(&address), length);
    fillers_.push_back(filler);
  }
  // Gives the fillers' handshakes time to finish before the constructor returns.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

UnansweredAddress::~UnansweredAddress() {
  for (int filler : fillers_) close(filler);
  close(listener_);
}

}  // namespace testsupport
