/*
 * Works out where a layer lies in a fixed-size picture and copies rendered output into it.
 * ParseFrameSize and ParsePlacement turn option text into range-checked numbers, Compose scales
 * them to the rendered resolution, and Paste uses the resulting Composition to clip and copy.
 * Divisions round in a fixed direction, also below zero, because a layer may start left of or
 * above the frame.
 */
#include "tool/cli/composition.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace standin::tool {
namespace {

// The whole text must be one number: from_chars stops at the p of 12px, so stop differs from end,
// and a number too large for 64 bits comes back as an error. A minus sign is accepted, so callers
// check the range.
bool ParseWhole(std::string_view text, int64_t& value) {
  if (text.empty() || text.front() == '+') {
    return false;
  }
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end;
}

// C++ division drops the fraction towards zero, which is too high for negative values: -7 / 2
// gives -3, and as -3 * 2 > -7 the result becomes -4. by must be positive.
int64_t FloorDiv(int64_t value, int64_t by) {
  const int64_t quotient = value / by;
  return quotient * by > value ? quotient - 1 : quotient;
}

int64_t CeilDiv(int64_t value, int64_t by) { return -FloorDiv(-value, by); }

}  // namespace

FrameSize ParseFrameSize(std::string_view text) {
  const size_t cross = text.find('x');
  int64_t width = 0;
  int64_t height = 0;
  // The split is at the first x, so in 10x20x30 the second part is 20x30 and fails as a number.
  if (cross == std::string_view::npos ||
      !ParseWhole(text.substr(0, cross), width) ||
      !ParseWhole(text.substr(cross + 1), height) || width < 1 || height < 1 ||
      width > kMaxFrameSide || height > kMaxFrameSide) {
    throw std::invalid_argument("--frame '" + std::string(text) +
                                "': write WIDTHxHEIGHT in pixels, each 1 to " +
                                std::to_string(kMaxFrameSide) + " (1920x1080)");
  }
  // Sides within the limit can still be too many pixels together: 30000x30000 is 900,000,000, over
  // the 268,435,456 allowed. The product is taken in 64 bits.
  if (width * height > kMaxFramePixels) {
    throw std::invalid_argument("--frame '" + std::string(text) +
                                "': more than " +
                                std::to_string(kMaxFramePixels) + " pixels");
  }
  return {static_cast<int32_t>(width), static_cast<int32_t>(height)};
}

Placement ParsePlacement(std::string_view text) {
  const size_t comma = text.find(',');
  int64_t x = 0;
  int64_t y = 0;
  if (comma == std::string_view::npos ||
      !ParseWhole(text.substr(0, comma), x) ||
      !ParseWhole(text.substr(comma + 1), y) || x < -kMaxPlacement ||
      x > kMaxPlacement || y < -kMaxPlacement || y > kMaxPlacement) {
    throw std::invalid_argument(
        "--at '" + std::string(text) +
        "': write X,Y, where the layer's top-left corner lies in the frame, "
        "as whole numbers of pixels from " +
        std::to_string(-kMaxPlacement) + " to " +
        std::to_string(kMaxPlacement));
  }
  return {static_cast<int32_t>(x), static_cast<int32_t>(y)};
}

ExtentRect Composition::Extent() const {
  // Moves the frame's corners into layer coordinates: a 1920x1080 frame with the layer at (460,
  // 290) gives -460, -290, 1460, 790.
  return ExtentRect{-x, -y, width - x, height - y};
}

Composition Compose(FrameSize frame, std::optional<Placement> at,
                    int32_t layerWidth, int32_t layerHeight, int downsample) {
  // Centring uses the full sizes, before downsampling. A layer wider than the frame gets a
  // negative place: (100 - 201) / 2 becomes -51.
  const Placement place = at.value_or(Placement{
      static_cast<int32_t>(FloorDiv(int64_t{frame.width} - layerWidth, 2)),
      static_cast<int32_t>(FloorDiv(int64_t{frame.height} - layerHeight, 2))});
  return Composition{
      static_cast<int32_t>(CeilDiv(frame.width, downsample)),
      static_cast<int32_t>(CeilDiv(frame.height, downsample)),
      static_cast<int32_t>(FloorDiv(place.x, downsample)),
      static_cast<int32_t>(FloorDiv(place.y, downsample)),
  };
}

Image Paste(const Image& output, int32_t originX, int32_t originY,
            const Composition& frame) {
  Image picture = Image::Blank(frame.width, frame.height);
  // The output's top-left corner in the frame.
  const int64_t left = int64_t{frame.x} - originX;
  const int64_t top = int64_t{frame.y} - originY;
  // Only the overlap of output and frame is copied. With left = -10, an output 50 wide and a frame
  // 100 wide, columns 0 to 39 of the frame are filled from column 10 of the output on.
  const int64_t fromX = std::max<int64_t>(0, left);
  const int64_t toX = std::min<int64_t>(frame.width, left + output.width);
  const int64_t fromY = std::max<int64_t>(0, top);
  const int64_t toY = std::min<int64_t>(frame.height, top + output.height);
  // Without overlap in x the copy length below would be zero or negative. No overlap in y needs no
  // test, as the loop then does not run.
  if (toX <= fromX) {
    return picture;
  }
  for (int64_t y = fromY; y < toY; ++y) {
    const auto source =
        output.pixels.begin() +
        static_cast<ptrdiff_t>((y - top) * output.width + (fromX - left));
    std::copy(source, source + (toX - fromX),
              picture.pixels.begin() +
                  static_cast<ptrdiff_t>(y * frame.width + fromX));
  }
  return picture;
}

}  // namespace standin::tool
