/*
 * Formats and draws the progress line of fetch. FormatBytes and FormatDuration turn the
 * component's counts into short texts. FormatProgress joins them and fits a bar into the room that
 * is left. ProgressLine throttles the redraws and writes each one over the last after a carriage
 * return on standard error. The terminal width is asked anew at each drawing, so a resized window
 * is followed.
 */
#include "progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace fetch {
namespace {

// The terminal's width, or 80 when it does not tell (a fresh pseudo-terminal says 0).
int TerminalWidth() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

std::string Format(const char* format, double value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

std::string FormatBytes(double bytes) {
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  if (bytes < 1024) return Format("%.0f B", bytes);
  int unit = 0;
  bytes /= 1024;
  // Divides once for KiB, then again while the value is at least 1024 and the unit is below TiB.
  // Example: 1536 * 1024 gives 1536, then 1.5, shown as "1.5 MiB".
  while (bytes >= 1024 && unit < 3) {
    bytes /= 1024;
    ++unit;
  }
  return Format("%.1f ", bytes) + kUnits[unit];
}

std::string FormatDuration(std::int64_t seconds) {
  if (seconds < 0) return "--:--";
  char text[32];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  }
  return text;
}

std::string FormatProgress(const ProgressFigures& f, int width) {
  const bool timed = f.elapsed_time >= 1;
  // The component's rate is in KiB/s, hence the * 1024. Example: 1228.8 KiB/s is shown as "1.2
  // MiB/s".
  const std::string rate = timed ? FormatBytes(f.transfer_rate * 1024.0) + "/s" : "--/s";
  if (f.data_size == 0) {
    std::string line =
        "   " + FormatBytes(f.bytes_read) + "   " + rate + "   " + FormatDuration(f.elapsed_time);
    return line.substr(0, static_cast<std::size_t>(std::max(width, 0)));
  }
  const int percent = std::min<int>(f.percents_done, 100);
  const std::string left = timed ? FormatDuration(std::max(f.time_left, 0)) : "--:--";
  char head[8];
  std::snprintf(head, sizeof head, "%3d%% ", percent);
  const std::string tail = "   " + FormatBytes(f.bytes_read) + " of " + FormatBytes(f.data_size) +
                           "   " + rate + "   " + left + " left";
  // The bar takes what is left of the width, and is left out below 10 cells.
  const int cells = width - static_cast<int>(std::string(head).size() + tail.size()) - 2;
  std::string line = head;
  if (cells >= 10) {
    // Example: at width 99, a 42% line with a 47-character tail leaves 99 - 5 - 47 - 2 = 45 cells,
    // and 18 of them are '#'.
    const int done = cells * percent / 100;
    line.append(1, '[')
        .append(static_cast<std::size_t>(done), '#')
        .append(static_cast<std::size_t>(cells - done), ' ')
        .append(1, ']');
  }
  line += tail;
  return line.substr(0, static_cast<std::size_t>(std::max(width, 0)));
}

ProgressLine::ProgressLine(std::chrono::milliseconds interval) : interval_(interval) {}

void ProgressLine::Update(const ProgressFigures& figures) {
  figures_ = figures;
  const auto now = std::chrono::steady_clock::now();
  // The first figures always draw. Later ones within the interval only replace figures_, which
  // Finish draws at the end.
  if (drawn_at_ && now - *drawn_at_ < interval_) return;
  drawn_at_ = now;
  Draw();
}

void ProgressLine::Finish() {
  // With no figures there is nothing to draw, so no newline is written either.
  if (finished_ || !figures_) return;
  finished_ = true;
  Draw();
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

void ProgressLine::Draw() {
  // One column is kept free: a line that fills the terminal would wrap before the next \r.
  const int width = TerminalWidth() - 1;
  std::string line = FormatProgress(*figures_, width);
  // Pads with spaces to the full width, so a shorter line covers all of the one before it.
  line.resize(static_cast<std::size_t>(std::max(width, 0)), ' ');
  std::fprintf(stderr, "\r%s", line.c_str());
  std::fflush(stderr);
}

bool ProgressWanted() noexcept {
  return isatty(STDERR_FILENO) == 1;
}

}  // namespace fetch
