/*
 * Places a layer in a frame of fixed size and puts the effect's output back there. Compose works
 * out the scaled frame and the layer's place, Extent expresses that frame in layer pixels for the
 * effect, and Paste copies the part of the output that falls inside.
 */
#include "frontend/composition.h"

#include <algorithm>
#include <cstddef>

namespace orvane::frontend {
namespace {

// Division truncates towards zero, so a negative quotient may need one less: -7 / 2 gives -3, and
// -3 * 2 > -7 makes it -4. The divisor must be positive.
int64_t FloorDiv(int64_t value, int64_t by) {
  const int64_t quotient = value / by;
  return quotient * by > value ? quotient - 1 : quotient;
}

int64_t CeilDiv(int64_t value, int64_t by) { return -FloorDiv(-value, by); }

}  // namespace

ExtentRect Composition::Extent() const {
  return ExtentRect{-x, -y, width - x, height - y};
}

Composition Compose(FrameSize frame, std::optional<Placement> at,
                    int32_t layerWidth, int32_t layerHeight, int downsample) {
  // Centring uses full-size pixels and comes before the division by downsample. A layer wider than
  // the frame gets a negative place.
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

standin::Image Paste(const standin::Image& output, int32_t originX,
                     int32_t originY, const Composition& frame) {
  standin::Image picture = standin::Image::Blank(frame.width, frame.height);
  // The output's top-left corner in the frame.
  const int64_t left = int64_t{frame.x} - originX;
  // Wide integers keep these differences and the sums below from overflowing.
  const int64_t top = int64_t{frame.y} - originY;
  const int64_t fromX = std::max<int64_t>(0, left);
  // With left at -10 and an output 50 wide, columns 0 to 39 are filled, starting from the output's
  // column 10.
  const int64_t toX = std::min<int64_t>(frame.width, left + output.width);
  const int64_t fromY = std::max<int64_t>(0, top);
  const int64_t toY = std::min<int64_t>(frame.height, top + output.height);
  // Without this, the copy below would get a negative length; an empty range of rows just skips
  // the loop.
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

}  // namespace orvane::frontend
