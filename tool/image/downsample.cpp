/*
 * Shrinks a picture by averaging blocks of pixels, and maps a layer rectangle to the reduced grid.
 * Downsample collects each block in a BlockSum and rounds once, in Mean, so no rounding error
 * builds up. Both entry points round through FloorDiv and CeilDiv.
 */
#include "tool/image/downsample.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace orvane::tool {
namespace {

// numerator / denominator to the nearest whole number, halves up.
uint8_t Share(uint64_t numerator, uint64_t denominator) {
  // Adding half the denominator before dividing rounds halves up: 5 / 2 gives (10 + 2) / 4 = 3.
  // The denominator must not be 0.
  return static_cast<uint8_t>((2 * numerator + denominator) /
                              (2 * denominator));
}

// Keeps both weighted and plain colour sums, since whether all alphas are 0 is known only at the
// end.
struct BlockSum {
  uint64_t count = 0;
  uint64_t alpha = 0;
  uint64_t weighted[3] = {0, 0, 0};
  uint64_t plain[3] = {0, 0, 0};

  void Add(const PixelARGB8& p) {
    const uint8_t colour[3] = {p.red, p.green, p.blue};
    ++count;
    alpha += p.alpha;
    for (int i = 0; i < 3; ++i) {
      weighted[i] += uint64_t{colour[i]} * p.alpha;
      plain[i] += colour[i];
    }
  }

  PixelARGB8 Mean() const {
    uint8_t colour[3];
    for (int i = 0; i < 3; ++i) {
      // An opaque red of 200 beside a transparent 0 gives 51000 / 255 = 200, not 100: invisible
      // pixels do not darken the edge.
      colour[i] =
          alpha > 0 ? Share(weighted[i], alpha) : Share(plain[i], count);
    }
    return PixelARGB8{Share(alpha, count), colour[0], colour[1], colour[2]};
  }
};

// Division in C++ truncates toward zero, so negatives need their own branch: -3 by 2 gives -(4 /
// 2) = -2. The factor must be positive.
int64_t FloorDiv(int64_t value, int64_t factor) {
  return value >= 0 ? value / factor : -((-value + factor - 1) / factor);
}

int64_t CeilDiv(int64_t value, int64_t factor) {
  return -FloorDiv(-value, factor);
}

}  // namespace

standin::Image Downsample(const standin::Image& full, int factor) {
  if (factor < 1) {
    throw std::invalid_argument("a downsample factor is at least 1");
  }
  if (factor == 1) {
    return full;
  }
  const int32_t width = static_cast<int32_t>(CeilDiv(full.width, factor));
  const int32_t height = static_cast<int32_t>(CeilDiv(full.height, factor));
  standin::Image reduced = standin::Image::Blank(width, height);
  for (int32_t y = 0; y < height; ++y) {
    const int32_t top = y * factor;
    // Width 5 at factor 2 gives 3 columns, the last one pixel wide; rounding up leaves no block
    // empty, so Mean has a count to divide by.
    const int32_t bottom = std::min(top + factor, full.height);
    for (int32_t x = 0; x < width; ++x) {
      const int32_t left = x * factor;
      const int32_t right = std::min(left + factor, full.width);
      BlockSum sum;
      for (int32_t sy = top; sy < bottom; ++sy) {
        for (int32_t sx = left; sx < right; ++sx) {
          sum.Add(full.at(sx, sy));
        }
      }
      reduced.at(x, y) = sum.Mean();
    }
  }
  return reduced;
}

ExtentRect DownsampleExtent(const ExtentRect& full, int factor) {
  // Edges may be negative: -3 to 5 at factor 2 becomes -2 to 3, which covers -4 to 6.
  return ExtentRect{static_cast<int32_t>(FloorDiv(full.left, factor)),
                    static_cast<int32_t>(FloorDiv(full.top, factor)),
                    static_cast<int32_t>(CeilDiv(full.right, factor)),
                    static_cast<int32_t>(CeilDiv(full.bottom, factor))};
}

}  // namespace orvane::tool
