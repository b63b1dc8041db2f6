/*
 * Parses the host settings, each function on its own and with no shared state. A parser takes its
 * text apart, tests the limits and hands anything unfit to Refuse, which throws with the option,
 * the text as given and the form expected. A value that is returned has therefore passed its
 * limits; for ParseRange these depend on the caller's frame count.
 */
#include "tool/cli/host_options.h"

#include <array>
#include <optional>
#include <stdexcept>

#include "frontend/canvas.h"
#include "frontend/colours.h"
#include "tool/cli/whole_number.h"

namespace orvane::tool {
namespace {

// It does not return, so ParseColour can dereference its optional after the check.
[[noreturn]] void Refuse(const std::string& option, std::string_view text,
                         const std::string& why) {
  throw std::invalid_argument(option + " '" + std::string(text) + "': " + why);
}

}  // namespace

int ParseDownsample(std::string_view text) {
  const std::string option = "--downsample";
  int factor = 0;
  // The prefix test guards substr(2), which would throw std::out_of_range on text shorter than two
  // characters. "1/4" yields 4.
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
    // The first three edges must end at a comma, so "0,0,640" fails at the third. The last one
    // runs to the end of the text, so surplus values such as the "4,5" of "1,2,3,4,5" reach
    // ParseWhole together instead of being dropped.
    const size_t comma =
        i + 1 < edges.size() ? text.find(',', begin) : text.size();
    if (comma == std::string_view::npos ||
        !ParseWhole(text.substr(begin, comma - begin), edges[i]) ||
        edges[i] < -frontend::kMaxCanvasReach ||
        edges[i] > frontend::kMaxCanvasReach) {
      Refuse(option, text,
             "write LEFT,TOP,RIGHT,BOTTOM as four whole numbers of layer "
             "pixels from " +
                 std::to_string(-frontend::kMaxCanvasReach) + " to " +
                 std::to_string(frontend::kMaxCanvasReach));
    }
    begin = comma + 1;
  }
  const ExtentRect canvas{edges[0], edges[1], edges[2], edges[3]};
  // Equal edges are refused too, so a canvas is at least one pixel wide and high.
  if (canvas.left >= canvas.right || canvas.top >= canvas.bottom) {
    Refuse(option, text, "left must lie below right and top below bottom");
  }
  return canvas;
}

PixelARGB8 ParseColour(std::string_view text, const std::string& option) {
  const std::optional<PixelARGB8> colour = frontend::ColourFromText(text);
  if (!colour) {
    Refuse(option, text,
           "write #RRGGBB, #AARRGGBB or a name: transparent, black, white, "
           "grey (or gray), red, green, blue");
  }
  return *colour;
}

FrameRange ParseRange(std::string_view text, int64_t frames) {
  const std::string option = "--range";
  const size_t dash = text.find('-');
  FrameRange range;
  const bool parsed = dash == std::string_view::npos
                          ? ParseWhole(text, range.first)
                          : ParseWhole(text.substr(0, dash), range.first) &&
                                ParseWhole(text.substr(dash + 1), range.last);
  // One number stands for a range of one frame: "12" becomes 12 to 12. Copying it before the test
  // lets the same bounds serve both forms.
  if (dash == std::string_view::npos) {
    range.last = range.first;
  }
  // Testing first from below, last from above and their order keeps both ends within 1 to frames.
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
