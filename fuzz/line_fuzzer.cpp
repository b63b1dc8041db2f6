// The line rasteriser with any end points: PlotPoint and DrawLine on a small
// buffer with guard bytes, row gaps and either row order. After every call
// nothing outside the pixels may have changed, and every pixel must be what
// the plain stepper below lights: one point per step, each reduced to 16 bits
// and clipped on its own. Lines too long for the plain stepper to walk
// quickly are checked for their guards only.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "preview/preview.h"
#include "tests/support/guarded_buffer.h"
#include "tests/support/plain_line.h"

namespace {

using fake::BufferShape;
using fake::GuardedBuffer;
using fake::RowOrder;

constexpr int64_t kModelSteps = int64_t{1} << 14;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "line fuzzer: %s\n", what.c_str());
  std::abort();
}

int16_t Low16(int64_t v) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v)));
}

void ModelPlot(GuardedBuffer& model, int16_t x, int16_t y, PixelARGB8 colour,
               uint8_t thick) {
  const int32_t w = model.width();
  const int32_t h = model.height();
  if (x < 0 || y < 0 || x >= w || y >= h) {
    return;
  }
  model.Set(x, y, colour);
  if (thick == 0) {
    return;
  }
  if (x + 1 < w) {
    model.Set(x + 1, y, colour);
  }
  if (y + 1 < h) {
    model.Set(x, y + 1, colour);
    if (x + 1 < w) {
      model.Set(x + 1, y + 1, colour);
    }
  }
}

// The reference line: every point of the plain stepper, plotted by the model.
void ModelLine(GuardedBuffer& model, int64_t x0, int64_t y0, int64_t x1,
               int64_t y1, PixelARGB8 colour, uint8_t thick) {
  test_support::StepLine(x0, y0, x1, y1, [&](int64_t x, int64_t y) {
    ModelPlot(model, Low16(static_cast<int32_t>(x)),
              Low16(static_cast<int32_t>(y)), colour, thick);
  });
}

// An end point coordinate: anywhere, near the buffer, near the buffer a few
// 16-bit turns away, or at the ends of the 32-bit range.
int32_t Coordinate(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
      return in.ConsumeIntegral<int32_t>();
    case 1:
      return in.ConsumeIntegralInRange(-40, 80);
    case 2:
      return in.ConsumeIntegralInRange(-40, 80) +
             65536 * in.ConsumeIntegralInRange(-4, 4);
    default:
      return in.ConsumeBool() ? INT32_MAX - in.ConsumeIntegralInRange(0, 70000)
                              : INT32_MIN + in.ConsumeIntegralInRange(0, 70000);
  }
}

// What went wrong after a call, or an empty text.
std::string Compare(const GuardedBuffer& canvas, const GuardedBuffer& model) {
  const std::string damage = canvas.Damage();
  if (!damage.empty()) {
    return damage;
  }
  for (int32_t y = 0; y < canvas.height(); ++y) {
    for (int32_t x = 0; x < canvas.width(); ++x) {
      if (!fake::SamePixel(canvas.At(x, y), model.At(x, y))) {
        return "pixel (" + std::to_string(x) + ", " + std::to_string(y) +
               ") differs from the plain stepper";
      }
    }
  }
  return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  BufferShape shape;
  shape.width = in.ConsumeIntegralInRange(0, 40);
  shape.height = in.ConsumeIntegralInRange(0, 40);
  shape.gapBytes = in.ConsumeIntegralInRange(1, 9);
  shape.order = in.ConsumeBool() ? RowOrder::kBottomUp : RowOrder::kTopDown;
  shape.nullWhenEmpty = in.ConsumeBool();
  const PixelARGB8 background{1, 2, 3, 4};
  GuardedBuffer canvas(shape, background);
  GuardedBuffer model(shape, background);
  for (int call = 0; call < 8 && in.remaining_bytes() > 0; ++call) {
    const PixelARGB8 colour{
        in.ConsumeIntegral<uint8_t>(), in.ConsumeIntegral<uint8_t>(),
        in.ConsumeIntegral<uint8_t>(), in.ConsumeIntegral<uint8_t>()};
    const uint8_t thick = in.ConsumeBool() ? 0 : in.ConsumeIntegral<uint8_t>();
    if (in.ConsumeIntegralInRange(0, 3) == 0) {
      const int16_t x = Low16(Coordinate(in));
      const int16_t y = Low16(Coordinate(in));
      PlotPoint(x, y, colour, thick, canvas.buffer());
      ModelPlot(model, x, y, colour, thick);
      if (const std::string wrong = Compare(canvas, model); !wrong.empty()) {
        Fail("PlotPoint(" + std::to_string(x) + ", " + std::to_string(y) +
             "): " + wrong);
      }
      continue;
    }
    const int32_t x0 = Coordinate(in);
    const int32_t y0 = Coordinate(in);
    const int32_t x1 = Coordinate(in);
    const int32_t y1 = Coordinate(in);
    DrawLine(x0, y0, x1, y1, colour, thick, canvas.buffer());
    const int64_t dx = int64_t{x1} - x0;
    const int64_t dy = int64_t{y1} - y0;
    const int64_t steps = std::max(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy);
    if (steps <= kModelSteps) {
      ModelLine(model, x0, y0, x1, y1, colour, thick);
    } else {
      for (int32_t y = 0; y < canvas.height(); ++y) {
        for (int32_t x = 0; x < canvas.width(); ++x) {
          model.Set(x, y, canvas.At(x, y));
        }
      }
    }
    if (const std::string wrong = Compare(canvas, model); !wrong.empty()) {
      Fail("DrawLine(" + std::to_string(x0) + ", " + std::to_string(y0) + ", " +
           std::to_string(x1) + ", " + std::to_string(y1) + "): " + wrong);
    }
  }
  return 0;
}
