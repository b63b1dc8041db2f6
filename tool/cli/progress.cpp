/*
 * Keeps one status line on a stream, rewriting it in place. StartFrame and Rows store the counters
 * and call Draw, which decides from the clock whether to write; Clear wipes the line before other
 * output. The fields have no lock, so calls must not overlap.
 */
#include "tool/cli/progress.h"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace orvane::tool {
namespace {

constexpr auto kRedraw = std::chrono::milliseconds(100);
constexpr int kBarWidth = 30;

}  // namespace

bool ErrorIsTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(STDERR_FILENO) != 0;
#endif
}

// At least one frame is assumed because Draw divides by the count.
ProgressBar::ProgressBar(std::ostream& err, bool enabled, int64_t frames,
                         std::chrono::milliseconds quietStart)
    : err_(err),
      enabled_(enabled),
      frames_(std::max<int64_t>(frames, 1)),
      quietStart_(quietStart),
      start_(Clock::now()),
      lastDrawn_(start_) {}

ProgressBar::~ProgressBar() { Clear(); }

void ProgressBar::StartFrame(int64_t index, int64_t number) {
  index_ = index;
  number_ = number;
  rows_ = 0;
  rowsFinal_ = 0;
  Draw();
}

void ProgressBar::Rows(int32_t value, int32_t final) {
  rows_ = value;
  rowsFinal_ = final;
  Draw();
}

void ProgressBar::Clear() {
  // Without a bar on screen nothing is written, so a disabled bar puts no escape codes into the
  // stream.
  if (shown_) {
    err_ << "\r\x1b[K" << std::flush;
    shown_ = false;
  }
}

void ProgressBar::Draw() {
  if (!enabled_) {
    return;
  }
  const Clock::time_point now = Clock::now();
  // The redraw limit applies only while the bar is shown, so after Clear the next call may draw at
  // once. A skipped draw loses nothing, as the counters are already stored.
  if (now - start_ < quietStart_ || (shown_ && now - lastDrawn_ < kRedraw)) {
    return;
  }
  lastDrawn_ = now;
  const double inFrame =
      rowsFinal_ > 0
          ? std::clamp(static_cast<double>(rows_) / rowsFinal_, 0.0, 1.0)
          : 0.0;
  // With index 1 of 4 frames and 240 of 480 rows this is 0.375: 11 marks of 30, and 37%.
  const double done =
      (static_cast<double>(index_) + inFrame) / static_cast<double>(frames_);
  // The index must stay below the frame count; past it, the count of dots could turn negative and
  // wrap to a huge size.
  const int filled = static_cast<int>(done * kBarWidth);
  std::string line = "\r[" + std::string(static_cast<size_t>(filled), '#') +
                     std::string(static_cast<size_t>(kBarWidth - filled), '.') +
                     "] " + std::to_string(static_cast<int>(done * 100)) + "%";
  if (frames_ > 1) {
    line += "  frame " + std::to_string(number_) + " (" +
            std::to_string(index_ + 1) + " of " + std::to_string(frames_) + ")";
  }
  if (rowsFinal_ > 0) {
    line +=
        "  rows " + std::to_string(rows_) + " of " + std::to_string(rowsFinal_);
  }
  // Erasing to the line's end removes the tail of a longer line drawn before.
  err_ << line << "\x1b[K" << std::flush;
  shown_ = true;
}

}  // namespace orvane::tool
