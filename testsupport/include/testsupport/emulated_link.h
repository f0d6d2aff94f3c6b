// A loopback that behaves like a real network link: the calling thread moves into a network
// namespace of its own whose `lo` has an Ethernet-sized MTU and a token-bucket rate limit. Reads
// then return segment-sized pieces at the pace of the link instead of whole blocks at once, as
// they do over a real network.
//
// Usage: call EnterEmulatedLink() on the test's main thread before it starts any server or
// component thread (test executables built with ou_add_test(... EMULATED_LINK) do it for every
// test process: see emulated_link_environment.h).
//
// Needs CAP_SYS_ADMIN (to make the namespace) and `tc` from iproute2 (for the rate limit).
#pragma once

#include <string>

namespace testsupport {

// The shape of the emulated link. Rate, burst and latency are written as `tc` takes them.
struct LinkShape {
  // MTU of `lo`: 1500 gives TCP segments of 1448 payload bytes (with timestamps).
  int mtu = 1500;
  // The token-bucket rate ("50mbit"); empty: no rate limit, only the MTU.
  std::string rate = "50mbit";
  // Bytes that may pass at once above the rate (the bucket size); at least one MTU.
  std::string burst = "32kbit";
  // Longest time a packet may wait in the queue before it is dropped (TCP sends it again).
  std::string latency = "50ms";
};

// Moves the calling thread into a new network namespace (unshare(CLONE_NEWNET)): every thread
// and child process it starts afterwards is inside too; threads that already exist, and other
// processes, are not. Then brings `lo` up at `shape.mtu` and, unless `shape.rate` is empty, puts
// a tbf qdisc with `shape` on it. Sockets, servers and threads made before the call stay on the
// old network: call it first.
//
// Returns "" on success, otherwise why not (not permitted, `tc` missing or refusing the shape).
// After a failure past the unshare the thread is in a namespace whose `lo` may be down or
// unshaped; the caller must not go on with its tests then.
//
// Threads: any thread; it changes that thread only. Calling it again makes another namespace.
std::string EnterEmulatedLink(const LinkShape& shape = {});

}  // namespace testsupport
