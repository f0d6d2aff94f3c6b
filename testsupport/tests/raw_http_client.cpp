/*
 * Implements the bare client. Request writes one request, then Receive appends recv blocks to
 * buffer_ until the blank line ending the head is present, and then until Content-Length body
 * bytes are. Each recv size is logged in the response. Bytes past the answer stay in buffer_ for
 * the next Request on the same socket.
 */
#include "raw_http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace testsupport::testing {
namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

// The value after the first colon, with leading spaces removed. A header with an empty value gives
// "", not nullopt.
std::optional<std::string> RawResponse::Header(const std::string& name) const {
  for (const std::string& line : header_lines) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos || Lower(line.substr(0, colon)) != Lower(name)) continue;
    const std::size_t start = line.find_first_not_of(' ', colon + 1);
    return start == std::string::npos ? "" : line.substr(start);
  }
  return std::nullopt;
}

RawHttpConnection::RawHttpConnection(std::uint16_t port) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const std::string why = std::strerror(errno);
    close(fd_);
    throw std::runtime_error("connect to port " + std::to_string(port) + ": " + why);
  }
}

RawHttpConnection::~RawHttpConnection() {
  close(fd_);
}

// Retries recv after EINTR. End of stream throws, because a complete answer is never shorter than
// what Request still waits for.
std::size_t RawHttpConnection::Receive(RawResponse& response) {
  char block[65536];
  ssize_t got;
  do {
    got = recv(fd_, block, sizeof block, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) throw std::runtime_error(std::string("recv: ") + std::strerror(errno));
  if (got == 0) throw std::runtime_error("the server closed the connection");
  buffer_.append(block, static_cast<std::size_t>(got));
  response.reads.push_back(static_cast<std::size_t>(got));
  return static_cast<std::size_t>(got);
}

RawResponse RawHttpConnection::Request(const std::string& method, const std::string& target,
                                       const std::vector<std::string>& headers) {
  std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (const std::string& header : headers) request += header + "\r\n";
  request += "\r\n";
  RawResponse response;
  const auto start = std::chrono::steady_clock::now();
  // Anything other than one full send throws; no remainder is sent.
  if (send(fd_, request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size())) {
    throw std::runtime_error(std::string("send: ") + std::strerror(errno));
  }
  std::size_t head_end;
  while ((head_end = buffer_.find("\r\n\r\n")) == std::string::npos) Receive(response);
  std::istringstream head(buffer_.substr(0, head_end));
  // Drops the head and its four-byte blank line, leaving any body bytes already received.
  buffer_.erase(0, head_end + 4);
  std::string line, version;
  std::getline(head, line);
  // "HTTP/1.1 206 Scripted" gives version "HTTP/1.1" and status 206; the reason phrase is ignored.
  std::istringstream(line) >> version >> response.status;
  while (std::getline(head, line)) {
    // getline splits on '\n' only, so the '\r' of each CRLF is removed here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    response.header_lines.push_back(line);
  }
  const std::optional<std::string> length = response.Header("Content-Length");
  if (!length) throw std::runtime_error("answer without Content-Length");
  // A HEAD answer carries Content-Length but no body. stoull throws on a value that does not start
  // with a number.
  const std::size_t size = method == "HEAD" ? 0 : std::stoull(*length);
  while (buffer_.size() < size) Receive(response);
  response.body = buffer_.substr(0, size);
  buffer_.erase(0, size);
  // Measured from before the send, so it includes the server's time to answer.
  response.elapsed = std::chrono::steady_clock::now() - start;
  return response;
}

}  // namespace testsupport::testing
