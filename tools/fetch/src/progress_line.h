// The progress line of fetch on a terminal, drawn from the transfer component's own figures
// (the arguments of OnProgress).
//
// Threads: main thread (OnProgress runs there). ProgressLine writes to standard error and ignores
// write failures (a progress line is not worth failing a download for); FormatProgress is pure.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace fetch {

// One OnProgress report. Sizes are the component's 32-bit counts, from byte 0 of the resource
// (a resumed transfer includes the part the file held); data_size 0: the length is unknown.
struct ProgressFigures {
  std::uint32_t data_size = 0;     // bytes
  std::uint32_t bytes_read = 0;    // bytes
  std::int32_t elapsed_time = 0;   // whole seconds since the request
  std::int32_t time_left = 0;      // seconds, estimated
  std::uint8_t percents_done = 0;  // 0..100
  float transfer_rate = 0.0f;      // KiB/s; during the first second the KiB moved so far
};

// The line for `figures`, at most `width` characters (the bar shrinks, or goes, to make room):
//   " 42% [#########           ]   12.3 MiB of 29.0 MiB   1.2 MiB/s   0:14 left"
// With an unknown length: "   12.3 MiB   1.2 MiB/s   0:07". The rate and the time left show
// as "--" during the first second, when the component's figures are no rate yet.
std::string FormatProgress(const ProgressFigures& figures, int width);

// "512 B", "12.3 KiB", "1.0 MiB", "4.0 GiB".
std::string FormatBytes(double bytes);
// "0:07", "12:34", "1:02:03"; "--:--" for a negative count.
std::string FormatDuration(std::int64_t seconds);

// Redraws the line in place on standard error, at most every `interval`, and the last figures
// once more when the transfer ends.
class ProgressLine {
 public:
  explicit ProgressLine(std::chrono::milliseconds interval = std::chrono::milliseconds(100));
  // Takes new figures; draws them when the last drawing is `interval` old.
  void Update(const ProgressFigures& figures);
  // Draws the last figures (if any came) and ends the line, so that what follows starts on a
  // line of its own. Idempotent.
  void Finish();

 private:
  void Draw();

  std::chrono::milliseconds interval_;
  std::optional<ProgressFigures> figures_;
  std::optional<std::chrono::steady_clock::time_point> drawn_at_;
  bool finished_ = false;
};

// Standard error is a terminal: the only case in which fetch draws a progress line.
bool ProgressWanted() noexcept;

}  // namespace fetch
