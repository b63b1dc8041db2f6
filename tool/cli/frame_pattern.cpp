/*
 * Splits a pattern once into the literal text before and after its frame number, plus a width and
 * a padding style, and uses these parts both to build names and to recognise them. The constructor
 * does all the checking, so the other methods can rely on the parts. FrameOf accepts a name only
 * if NameOf would write the same one, which keeps the two directions in step.
 */
#include "tool/cli/frame_pattern.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace orvane::tool {
namespace {

[[noreturn]] void Refuse(const std::string& option, std::string_view text,
                         const std::string& why) {
  throw std::invalid_argument(
      option + " '" + std::string(text) + "': " + why +
      "; a sequence's file name holds its frame number as exactly one %d, "
      "%4d or %04d (%% for a percent sign)");
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

FramePattern::FramePattern(std::string_view text, const std::string& option)
    : text_(text) {
  bool found = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      (found ? after_ : before_).push_back(text[i]);
      continue;
    }
    size_t at = i + 1;
    if (at < text.size() && text[at] == '%') {
      (found ? after_ : before_).push_back('%');
      i = at;
      continue;
    }
    // For "%04d" the 0 sets zeros and the 4 becomes the width. "%d" leaves the width at 0, which
    // means no padding, while "%0d" is refused below.
    const bool zeros = at < text.size() && text[at] == '0';
    at += zeros ? 1 : 0;
    int width = 0;
    const size_t digitsAt = at;
    while (at < text.size() && IsDigit(text[at])) {
      // Stopping at a third digit keeps width below 100, so it cannot overflow however long the
      // field is.
      if (at - digitsAt >= 2) {
        Refuse(option, text, "the field is too wide");
      }
      width = width * 10 + (text[at] - '0');
      ++at;
    }
    if (at >= text.size() || text[at] != 'd') {
      Refuse(option, text,
             "'%" + std::string(text.substr(i + 1, at - i)) +
                 "' is not a frame number");
    }
    if ((zeros && width == 0) || width > kMaxFrameWidth) {
      Refuse(option, text,
             "the width must be 1 to " + std::to_string(kMaxFrameWidth));
    }
    if (found) {
      Refuse(option, text, "more than one frame number");
    }
    found = true;
    width_ = width;
    zeros_ = zeros;
    // Leaves i on the 'd'; the loop's own increment steps past it.
    i = at;
  }
  if (!found) {
    Refuse(option, text, "no frame number");
  }
}

bool FramePattern::Mentions(std::string_view text) {
  return text.find('%') != std::string_view::npos;
}

std::string FramePattern::NameOf(int64_t frame) const {
  // The width is a minimum: under %04d frame 7 becomes 0007, and 12345 keeps all its digits.
  std::string number = std::to_string(frame < 0 ? 0 : frame);
  if (static_cast<int>(number.size()) < width_) {
    number.insert(0, static_cast<size_t>(width_) - number.size(),
                  zeros_ ? '0' : ' ');
  }
  return before_ + number + after_;
}

std::optional<int64_t> FramePattern::FrameOf(std::string_view name) const {
  // The length test leaves at least one character for the number and stops the two literals from
  // overlapping: "aba" starts with "ab" and ends with "ba", yet is no name of "ab%dba".
  if (name.size() <= before_.size() + after_.size() ||
      !name.starts_with(before_) || !name.ends_with(after_)) {
    return std::nullopt;
  }
  std::string_view number =
      name.substr(before_.size(), name.size() - before_.size() - after_.size());
  // For a field of spaces alone the search returns npos; min turns that into the whole length, and
  // from_chars then fails on the empty rest.
  number.remove_prefix(std::min(number.find_first_not_of(' '), number.size()));
  int64_t frame = 0;
  const char* end = number.data() + number.size();
  // Leading zeros parse as well, so card_7.png yields 7 under card_%04d.png and is turned down
  // only by the comparison with card_0007.png.
  const auto [stop, error] = std::from_chars(number.data(), end, frame);
  // Read back through NameOf: the padding and the digits as it writes them.
  if (error != std::errc() || stop != end || frame < 0 ||
      NameOf(frame) != name) {
    return std::nullopt;
  }
  return frame;
}

}  // namespace orvane::tool
