/*
 * Turns the text of the two geometry options into checked 32-bit pairs, or throws
 * std::invalid_argument quoting that text. Both parsers split at the first separator, read each
 * half into an int64_t and test its range before the narrowing casts at the end.
 */
#include "tool/cli/frame_options.h"

#include <cstdint>
#include <stdexcept>
#include <string>

#include "tool/cli/whole_number.h"

namespace orvane::tool {
frontend::FrameSize ParseFrameSize(std::string_view text) {
  const size_t cross = text.find('x');
  int64_t width = 0;
  int64_t height = 0;
  // The npos test has to come first: cross + 1 would wrap to 0, and "640" would be read as both
  // width and height.
  if (cross == std::string_view::npos ||
      !ParseWhole(text.substr(0, cross), width) ||
      !ParseWhole(text.substr(cross + 1), height) || width < 1 || height < 1 ||
      width > frontend::kMaxFrameSide || height > frontend::kMaxFrameSide) {
    throw std::invalid_argument("--frame '" + std::string(text) +
                                "': write WIDTHxHEIGHT in pixels, each 1 to " +
                                std::to_string(frontend::kMaxFrameSide) +
                                " (1920x1080)");
  }
  // Two sides can each be within their limit and still make too large an area, so the product is
  // tested too, in 64 bits.
  if (width * height > frontend::kMaxFramePixels) {
    throw std::invalid_argument(
        "--frame '" + std::string(text) + "': more than " +
        std::to_string(frontend::kMaxFramePixels) + " pixels");
  }
  return {static_cast<int32_t>(width), static_cast<int32_t>(height)};
}

frontend::Placement ParsePlacement(std::string_view text) {
  const size_t comma = text.find(',');
  int64_t x = 0;
  int64_t y = 0;
  // Unlike a frame's sides, zero and negative values are in range: "-20,0" starts the layer 20
  // pixels left of the frame.
  if (comma == std::string_view::npos ||
      !ParseWhole(text.substr(0, comma), x) ||
      !ParseWhole(text.substr(comma + 1), y) || x < -frontend::kMaxPlacement ||
      x > frontend::kMaxPlacement || y < -frontend::kMaxPlacement ||
      y > frontend::kMaxPlacement) {
    throw std::invalid_argument(
        "--at '" + std::string(text) +
        "': write X,Y, where the layer's top-left corner lies in the frame, "
        "as whole numbers of pixels from " +
        std::to_string(-frontend::kMaxPlacement) + " to " +
        std::to_string(frontend::kMaxPlacement));
  }
  return {static_cast<int32_t>(x), static_cast<int32_t>(y)};
}

}  // namespace orvane::tool
