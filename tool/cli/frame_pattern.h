// File names of an image sequence: a name with the frame number in it, the
// way printf would write it (card_%04d.png). The number is written by the
// tool itself; the name is never handed to printf.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::tool {

// The widest frame-number field a pattern may ask for.
constexpr int kMaxFrameWidth = 10;

class FramePattern {
 public:
  // text must hold exactly one conversion %d, %Nd or %0Nd (N from 1 to
  // kMaxFrameWidth; 0 pads with zeros, else spaces) and may hold %% for a
  // percent sign; no other % is allowed. Throws std::invalid_argument
  // naming the option otherwise.
  FramePattern(std::string_view text, const std::string& option);

  // Whether text has a % at all, that is, means to be a pattern.
  static bool Mentions(std::string_view text);

  // The file name of a frame; frame is not negative.
  std::string NameOf(int64_t frame) const;
  // The frame whose file name is name, if it is one of this pattern's.
  std::optional<int64_t> FrameOf(std::string_view name) const;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::string before_;  // %% already turned into %
  std::string after_;
  int width_ = 0;
  bool zeros_ = false;
};

}  // namespace orvane::tool
