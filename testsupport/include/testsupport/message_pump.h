// Running the main thread's message loop in a test until something happens, so that workers'
// synchronised calls (and, with a display, window events) are handled meanwhile: the tests' names
// for vcl::TApplication::ProcessMessagesUntil. Header-only: the tests that include it link the vcl
// layer already.
//
// Threads: the main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "user/message_wait.h"  // the waits, for the tests that include this header for them
#include "vcl/application.h"

namespace testsupport {

// Handles messages until `done` holds; false when `limit` passes first.
inline bool PumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  return vcl::Application().ProcessMessagesUntil(done, static_cast<std::uint32_t>(limit.count()));
}

// Handles messages for `duration` (to show that something does NOT happen meanwhile).
inline void PumpFor(std::chrono::milliseconds duration) {
  PumpUntil([] { return false; }, duration);
}

}  // namespace testsupport
