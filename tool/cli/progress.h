// The progress bar of `orvane render` on standard error: frames and rows,
// fed by the host's iterate. It shows only on a terminal, and only once a
// render has taken longer than about a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>

namespace orvane::tool {

// Whether standard error is a terminal.
bool ErrorIsTerminal();

class ProgressBar {
 public:
  static constexpr std::chrono::milliseconds kQuietStart{1000};

  // frames: how many frames the job renders. A bar that is not enabled
  // draws nothing; an enabled one starts drawing once quietStart has
  // passed.
  ProgressBar(std::ostream& err, bool enabled, int64_t frames,
              std::chrono::milliseconds quietStart = kQuietStart);
  ~ProgressBar();  // clears the bar's line
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // The index-th frame of the job (from 0) starts; number is its frame
  // number.
  void StartFrame(int64_t index, int64_t number);
  // An iterate's progress: value of final rows done.
  void Rows(int32_t value, int32_t final);
  // Clears the bar's line, so that a message can follow.
  void Clear();

 private:
  void Draw();

  using Clock = std::chrono::steady_clock;
  std::ostream& err_;
  const bool enabled_;
  const int64_t frames_;
  const std::chrono::milliseconds quietStart_;
  const Clock::time_point start_;
  Clock::time_point lastDrawn_;
  int64_t index_ = 0;
  int64_t number_ = 1;
  int32_t rows_ = 0;
  int32_t rowsFinal_ = 0;
  bool shown_ = false;
};

}  // namespace orvane::tool
