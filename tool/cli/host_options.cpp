#include "tool/cli/host_options.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <stdexcept>

#include "tool/cli/whole_number.h"

namespace orvane::tool {
namespace {

[[noreturn]] void Refuse(const std::string& option, std::string_view text,
                         const std::string& why) {
  throw std::invalid_argument(option + " '" + std::string(text) + "': " + why);
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  });
  return lower;
}

bool ParseHex(std::string_view digits, uint32_t& value) {
  if (digits.empty() || digits.size() > 8) {
    return false;
  }
  const char* end = digits.data() + digits.size();
  const auto [stop, error] = std::from_chars(digits.data(), end, value, 16);
  return error == std::errc() && stop == end;
}

}  // namespace

int ParseDownsample(std::string_view text) {
  const std::string option = "--downsample";
  int factor = 0;
  if (text.substr(0, 2) != "1/" || !ParseWhole(text.substr(2), factor) ||
      factor < 1 || factor > kMaxDownsample) {
    Refuse(option, text,
           "write 1/N with N from 1 to " + std::to_string(kMaxDownsample) +
               " (1/2 renders at half the layer's size)");
  }
  return factor;
}

ExtentRect ParseCanvas(std::string_view text) {
  const std::string option = "--canvas";
  std::array<int32_t, 4> edges{};
  size_t begin = 0;
  for (size_t i = 0; i < edges.size(); ++i) {
    const size_t comma =
        i + 1 < edges.size() ? text.find(',', begin) : text.size();
    if (comma == std::string_view::npos ||
        !ParseWhole(text.substr(begin, comma - begin), edges[i]) ||
        edges[i] < -kMaxCanvasReach || edges[i] > kMaxCanvasReach) {
      Refuse(option, text,
             "write LEFT,TOP,RIGHT,BOTTOM as four whole numbers of layer "
             "pixels from " +
                 std::to_string(-kMaxCanvasReach) + " to " +
                 std::to_string(kMaxCanvasReach));
    }
    begin = comma + 1;
  }
  const ExtentRect canvas{edges[0], edges[1], edges[2], edges[3]};
  if (canvas.left >= canvas.right || canvas.top >= canvas.bottom) {
    Refuse(option, text, "left must lie below right and top below bottom");
  }
  return canvas;
}

PixelARGB8 ParseColour(std::string_view text, const std::string& option) {
  struct Named {
    const char* name;
    PixelARGB8 colour;
  };
  static constexpr Named kNames[] = {
      {"transparent", {0, 0, 0, 0}},   {"black", {255, 0, 0, 0}},
      {"white", {255, 255, 255, 255}}, {"grey", {255, 128, 128, 128}},
      {"gray", {255, 128, 128, 128}},  {"red", {255, 255, 0, 0}},
      {"green", {255, 0, 255, 0}},     {"blue", {255, 0, 0, 255}},
  };
  const std::string lower = Lower(text);
  for (const Named& named : kNames) {
    if (lower == named.name) {
      return named.colour;
    }
  }
  uint32_t value = 0;
  const std::string_view digits =
      lower.empty() ? std::string_view() : std::string_view(lower).substr(1);
  if (lower.empty() || lower.front() != '#' ||
      (digits.size() != 6 && digits.size() != 8) || !ParseHex(digits, value)) {
    Refuse(option, text,
           "write #RRGGBB, #AARRGGBB or a name: transparent, black, white, "
           "grey (or gray), red, green, blue");
  }
  if (digits.size() == 6) {
    value |= 0xFF000000u;
  }
  return PixelARGB8{
      static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
      static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

FrameRange ParseRange(std::string_view text, int64_t frames) {
  const std::string option = "--range";
  const size_t dash = text.find('-');
  FrameRange range;
  const bool parsed = dash == std::string_view::npos
                          ? ParseWhole(text, range.first)
                          : ParseWhole(text.substr(0, dash), range.first) &&
                                ParseWhole(text.substr(dash + 1), range.last);
  if (dash == std::string_view::npos) {
    range.last = range.first;
  }
  if (!parsed || range.first < 1 || range.last < range.first ||
      range.last > frames) {
    Refuse(option, text,
           "write FIRST-LAST (or one frame) with 1 <= FIRST <= LAST <= " +
               std::to_string(frames) +
               ", the frames numbered from 1 as in --frames");
  }
  return range;
}

}  // namespace orvane::tool
