// A bare HTTP/1.1 client on one TCP connection to a loopback port, for checking the test servers
// themselves without the component or libcurl in between: what is sent is exactly the request
// given, and every recv() is recorded with its size.
//
// Threads: one object on one thread. Failures (connect, send, a closed or malformed answer)
// throw std::runtime_error.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport::testing {

struct RawResponse {
  int status = 0;
  std::vector<std::string> header_lines;  // "Name: value", in order
  std::string body;
  // Sizes returned by each recv() of this response, head included.
  std::vector<std::size_t> reads;
  // From the first byte sent to the last byte of the body.
  std::chrono::steady_clock::duration elapsed{};
  // The value of the first header of that name (case-insensitive).
  std::optional<std::string> Header(const std::string& name) const;
};

class RawHttpConnection {
 public:
  // Connects to 127.0.0.1:`port`; owns the socket until destruction.
  explicit RawHttpConnection(std::uint16_t port);
  ~RawHttpConnection();
  RawHttpConnection(const RawHttpConnection&) = delete;
  RawHttpConnection& operator=(const RawHttpConnection&) = delete;

  // Sends `method target HTTP/1.1` with Host and `headers` ("Name: value" lines) and reads the
  // answer: its head, then Content-Length bytes of body (none for HEAD). The connection stays
  // open for the next request.
  RawResponse Request(const std::string& method, const std::string& target,
                      const std::vector<std::string>& headers = {});
  int fd() const noexcept { return fd_; }

 private:
  std::size_t Receive(RawResponse& response);
  int fd_ = -1;
  std::string buffer_;  // received and not yet taken
};

}  // namespace testsupport::testing
