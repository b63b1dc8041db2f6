// The line stepper exactly as the preview's rasteriser is defined, one point
// at a time and without skipping: the reference the rasteriser is checked
// against. Error terms are 64-bit, wide enough for any pair of 32-bit end
// points; the minor axis steps when the error term is zero or more, and both
// end points are plotted.
#pragma once

#include <cstdint>

namespace test_support {

// Calls plot(x, y) for every point from (x0, y0) to (x1, y1) in order.
template <typename Plot>
void StepLine(int64_t x0, int64_t y0, int64_t x1, int64_t y1,
              const Plot& plot) {
  const int64_t dx = x1 - x0;
  const int64_t dy = y1 - y0;
  const int64_t sx = dx < 0 ? -1 : 1;
  const int64_t sy = dy < 0 ? -1 : 1;
  const int64_t a = 2 * (dx < 0 ? -dx : dx);
  const int64_t b = 2 * (dy < 0 ? -dy : dy);
  int64_t x = x0;
  int64_t y = y0;
  if (a > b) {
    int64_t err = b - a / 2;
    for (;;) {
      plot(x, y);
      if (x == x1) {
        return;
      }
      if (err >= 0) {
        y += sy;
        err -= a;
      }
      x += sx;
      err += b;
    }
  }
  int64_t err = a - b / 2;
  for (;;) {
    plot(x, y);
    if (y == y1) {
      return;
    }
    if (err >= 0) {
      x += sx;
      err -= b;
    }
    y += sy;
    err += a;
  }
}

}  // namespace test_support
