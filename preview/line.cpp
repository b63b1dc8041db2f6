// Clipped point plot and Bresenham line stepper.
//
// Every stepped point is reduced to 16 bits and clipped on its own, so a long
// line can leave the buffer and come back every 65536 steps. The stepper
// walks the line pixel by pixel while the current point can land in the
// buffer, and jumps in closed form over stretches where the 16-bit-reduced
// major or minor coordinate provably stays outside it. The jumps reproduce
// the exact state (position and error term) that plain stepping would reach,
// so the pixels lit are those of the plain stepper.
#include <cstddef>
#include <cstring>

#include "geometry/numeric.h"
#include "preview/preview.h"

namespace {

void StorePixel(const PixelBuffer* buffer, int32_t x, int32_t y,
                PixelARGB8 colour) {
  unsigned char* row = static_cast<unsigned char*>(buffer->data) +
                       static_cast<std::ptrdiff_t>(y) *
                           static_cast<std::ptrdiff_t>(buffer->rowBytes);
  std::memcpy(row + static_cast<std::ptrdiff_t>(4) * x, &colour, sizeof colour);
}

// Plot coordinates are signed 16-bit, so only [0, 32768) of an axis can ever
// be reached, however wide the buffer is.
int32_t ReachableLimit(int32_t size) { return size < 32768 ? size : 32768; }

int64_t FloorDiv(int64_t num, int64_t den) {  // den > 0
  int64_t q = num / den;
  if (num % den != 0 && num < 0) {
    --q;
  }
  return q;
}

int64_t CeilDiv(int64_t num, int64_t den) {  // den > 0
  int64_t q = num / den;
  if (num % den != 0 && num > 0) {
    ++q;
  }
  return q;
}

// The line as the stepper sees it: a major axis stepped once per point, a
// minor axis stepped when the error term is zero or positive. The
// differences and the error term are kept in 64 bits: they are exact for any
// pair of 32-bit end points, and equal to the 32-bit quantities whenever
// those do not overflow.
struct LineWalk {
  int32_t major;
  int32_t minor;
  int32_t majorStep;
  int32_t minorStep;
  int64_t twiceMajorLength;
  int64_t twiceMinorLength;
  int64_t err;
  int64_t remaining;  // points still to come after the current one
};

void StepOnce(LineWalk* w) {
  if (w->err >= 0) {
    w->minor = WrappingAdd32(w->minor, w->minorStep);
    w->err -= w->twiceMajorLength;
  }
  w->major = WrappingAdd32(w->major, w->majorStep);
  w->err += w->twiceMinorLength;
  --w->remaining;
}

// The state after `count` plain steps (1 <= count <= remaining). Before each
// decision err lies in [2b - 2a, 2b) (a, b the major and minor lengths), an
// interval of length 2a, so the number of minor steps is determined by the
// accumulated error alone.
void StepMany(LineWalk* w, int64_t count) {
  const int64_t accumulated = w->err + w->twiceMinorLength * (count - 1);
  const int64_t minorSteps = FloorDiv(accumulated, w->twiceMajorLength) + 1;
  w->err =
      w->err + w->twiceMinorLength * count - w->twiceMajorLength * minorSteps;
  // The walk never passes an end point, so these stay in the 32-bit range.
  w->minor = static_cast<int32_t>(static_cast<int64_t>(w->minor) +
                                  w->minorStep * minorSteps);
  w->major = static_cast<int32_t>(static_cast<int64_t>(w->major) +
                                  w->majorStep * count);
  w->remaining -= count;
}

// Steps along one axis until its 16-bit-reduced coordinate enters
// [0, limit); 0 when it is inside already.
int64_t StepsToEnter(int32_t coordinate, int32_t step, int32_t limit) {
  const int64_t low = static_cast<uint16_t>(static_cast<uint32_t>(coordinate));
  if (low < limit) {
    return 0;
  }
  return step > 0 ? 65536 - low : low - (limit - 1);
}

// Major steps until the minor coordinate has made `minorSteps` (>= 1) steps.
int64_t MajorStepsForMinor(const LineWalk* w, int64_t minorSteps) {
  const int64_t shortfall = w->twiceMajorLength * (minorSteps - 1) - w->err;
  return 1 + (shortfall > 0 ? CeilDiv(shortfall, w->twiceMinorLength) : 0);
}

}  // namespace

void PlotPoint(int16_t x, int16_t y, PixelARGB8 colour, uint8_t thick,
               const PixelBuffer* buffer) {
  if (buffer == nullptr || buffer->data == nullptr) {
    return;
  }
  if (x < 0 || y < 0 || x >= buffer->width || y >= buffer->height) {
    return;
  }
  StorePixel(buffer, x, y, colour);
  if (thick == 0) {
    return;
  }
  const int32_t right = static_cast<int32_t>(x) + 1;
  const int32_t below = static_cast<int32_t>(y) + 1;
  if (right < buffer->width) {
    StorePixel(buffer, right, y, colour);
  }
  if (below < buffer->height) {
    StorePixel(buffer, x, below, colour);
    if (right < buffer->width) {
      StorePixel(buffer, right, below, colour);
    }
  }
}

void DrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, PixelARGB8 colour,
              uint8_t thick, const PixelBuffer* buffer) {
  if (buffer == nullptr || buffer->data == nullptr) {
    return;
  }
  const int64_t dx = static_cast<int64_t>(x1) - x0;
  const int64_t dy = static_cast<int64_t>(y1) - y0;
  const int32_t sx = dx < 0 ? -1 : 1;
  const int32_t sy = dy < 0 ? -1 : 1;
  const int64_t twiceX = 2 * (dx < 0 ? -dx : dx);
  const int64_t twiceY = 2 * (dy < 0 ? -dy : dy);
  const bool xMajor = twiceX > twiceY;

  LineWalk w;
  if (xMajor) {
    w = {x0, y0, sx, sy, twiceX, twiceY, twiceY - twiceX / 2, twiceX / 2};
  } else {
    w = {y0, x0, sy, sx, twiceY, twiceX, twiceX - twiceY / 2, twiceY / 2};
  }
  const int32_t majorLimit =
      ReachableLimit(xMajor ? buffer->width : buffer->height);
  const int32_t minorLimit =
      ReachableLimit(xMajor ? buffer->height : buffer->width);
  if (majorLimit <= 0 || minorLimit <= 0) {
    return;  // no point can land in the buffer
  }

  for (;;) {
    int64_t skip = StepsToEnter(w.major, w.majorStep, majorLimit);
    const int64_t minorNeeded = StepsToEnter(w.minor, w.minorStep, minorLimit);
    if (minorNeeded > 0) {
      if (w.twiceMinorLength == 0) {
        return;  // the minor coordinate never changes: nothing more to light
      }
      const int64_t forMinor = MajorStepsForMinor(&w, minorNeeded);
      skip = forMinor > skip ? forMinor : skip;
    }
    if (skip == 0) {
      const int16_t px = Low16(xMajor ? w.major : w.minor);
      const int16_t py = Low16(xMajor ? w.minor : w.major);
      PlotPoint(px, py, colour, thick, buffer);
      if (w.remaining == 0) {
        return;
      }
      StepOnce(&w);
    } else {
      if (skip > w.remaining) {
        return;
      }
      StepMany(&w, skip);
    }
  }
}
