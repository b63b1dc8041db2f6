// The high-quality row function: area samples whose footprint comes from the
// mapping at the pixel and its right, lower and lower-right neighbours.
#include <cmath>
#include <cstdint>

#include "geometry/numeric.h"
#include "render/render.h"

namespace {

constexpr int32_t kMinFootprint = 65536;    // one source pixel
constexpr int32_t kMaxFootprint = 1048576;  // sixteen source pixels

// p unless q is larger; a q that is not a number wins.
inline double Larger(double p, double q) { return p > q ? p : q; }

// Half the footprint, 16.16, held between one and sixteen pixels first. A
// footprint too large for 32 bits is held at sixteen pixels too, rather than
// turning into the out-of-range value and from there into the smallest
// radius; one that is not a number still gets the smallest.
inline int32_t FootprintRadius(double footprint) {
  const double scaled = footprint * TO_FIXED + 0.5;
  if (scaled >= kMaxFootprint) {
    return kMaxFootprint >> 1;
  }
  int32_t f = TruncateToInt32(scaled);
  if (f < kMinFootprint) {
    f = kMinFootprint;
  }
  if (f > kMaxFootprint) {
    f = kMaxFootprint;
  }
  return f >> 1;
}

// Nearest 16.16 value, halves away from zero.
inline int32_t RoundToFixed(double position) {
  const double half = position < 0 ? -0.5 : 0.5;
  return TruncateToInt32(position * TO_FIXED + half);
}

// Columns are planned a block ahead of their sample calls, so that the
// mapping's divisions overlap one another instead of each waiting behind a
// call; the calls then follow in column order.
constexpr int32_t kBlock = 64;

enum ColumnKind : uint8_t { COLUMN_CULLED, COLUMN_ZERO, COLUMN_SAMPLED };

struct ColumnPlan {
  int32_t xFixed[kBlock];
  int32_t yFixed[kBlock];
  int32_t xRadius[kBlock];
  int32_t yRadius[kBlock];
  int32_t area[kBlock];
  uint8_t kind[kBlock];
};

}  // namespace

int32_t SampleRowFiltered(void* refcon, int32_t x, int32_t y,
                          PixelARGB8* /*sourcePixel*/,
                          PixelARGB8* destinationPixel) {
  const RenderSetup* setup = static_cast<const RenderSetup*>(refcon);
  const double* m = setup->screenToCard.m;
  const int16_t firstColumn = Low16(x);
  const double xd = firstColumn;
  const double yd = Low16(y);
  const double srcWidth = setup->srcWidth;
  const double srcHeight = setup->srcHeight;

  const double dU = srcWidth * m[0];
  const double dV = srcHeight * m[1];
  const double dW = m[2];
  const double uy = srcWidth * m[3];
  const double vy = srcHeight * m[4];
  const double wy = m[5];
  double sumU = ((m[0] * xd + m[3] * yd) + m[6]) * srcWidth;
  double sumV = ((m[1] * xd + m[4] * yd) + m[7]) * srcHeight;
  double sumW = (m[2] * xd + m[5] * yd) + m[8];

  const int64_t end = int64_t{x} + setup->outWidth;
  if (xd >= static_cast<double>(end)) {
    return 0;
  }
  const int32_t count = setup->outWidth;
  const PixelARGB8 transparent{0, 0, 0, 0};
  PixelARGB8* out = destinationPixel;

  if (yd > setup->clipBottom || setup->clipTop > yd) {
    for (int32_t i = 0; i < count; ++i) {
      out[i] = transparent;
    }
    return 0;
  }

  const double clipLeft = setup->clipLeft;
  const double clipRight = setup->clipRight;
  const PixelBuffer* const source = setup->source;
  const EffectRef effect = setup->effectRef;
  const SampleFn sample = setup->sampleFn;

  PixelARGB8 pixel{0, 0, 0, 0};
  SamplingBlock block{0, 0, 0, source};
  ColumnPlan plan;
  int16_t column = firstColumn;
  for (int32_t begin = 0; begin < count; begin += kBlock) {
    const int32_t n = count - begin < kBlock ? count - begin : kBlock;
    for (int32_t k = 0; k < n; ++k, column = WrappingAdd16(column, 1)) {
      sumU += dU;
      sumV += dV;
      sumW += dW;
      const double c = column;
      if (c > clipRight || clipLeft > c) {
        plan.kind[k] = COLUMN_CULLED;
        continue;
      }
      if (sumW == 0.0) {
        plan.kind[k] = COLUMN_ZERO;
        continue;
      }
      const double u = sumU / sumW;
      const double v = sumV / sumW;
      if ((sumW + wy) + dW == 0.0 || sumW + dW == 0.0 || sumW + wy == 0.0) {
        plan.kind[k] = COLUMN_ZERO;
        continue;
      }

      // Walk once around the 2 x 2 block of mapping points. The sums keep
      // what the walk leaves in them; the next column advances from there.
      sumU += dU;
      sumV += dV;
      const double wr = sumW + dW;
      const double ur = sumU / wr;
      const double vr = sumV / wr;
      sumU += uy;
      sumV += vy;
      const double wrd = wr + wy;
      const double urd = sumU / wrd;
      const double vrd = sumV / wrd;
      sumU -= dU;
      sumV -= dV;
      const double wd = wrd - dW;
      const double ud = sumU / wd;
      const double vd = sumV / wd;
      sumU -= uy;
      sumV -= vy;
      sumW = wd - wy;

      const double fx = Larger(Larger(std::fabs(ur - u), std::fabs(urd - u)),
                               std::fabs(ud - u));
      const double fy = Larger(Larger(std::fabs(vr - v), std::fabs(vrd - v)),
                               std::fabs(vd - v));
      const int32_t xRadius = FootprintRadius(fx);
      const int32_t yRadius = FootprintRadius(fy);
      plan.kind[k] = COLUMN_SAMPLED;
      plan.xRadius[k] = xRadius;
      plan.yRadius[k] = yRadius;
      plan.area[k] =
          4 * TruncateToInt32((static_cast<double>(yRadius) * xRadius) *
                              FROM_FIXED);
      plan.xFixed[k] = RoundToFixed(u);
      plan.yFixed[k] = RoundToFixed(v);
    }
    PixelARGB8* const blockOut = out + begin;
    for (int32_t k = 0; k < n; ++k) {
      if (plan.kind[k] == COLUMN_SAMPLED) {
        block.xRadius = plan.xRadius[k];
        block.yRadius = plan.yRadius[k];
        block.area = plan.area[k];
        block.source = source;
        sample(effect, plan.xFixed[k], plan.yFixed[k], &block, &pixel);
        AddSpecular(&pixel, setup, plan.xFixed[k], plan.yFixed[k]);
        blockOut[k] = pixel;
      } else {
        if (plan.kind[k] == COLUMN_ZERO) {
          pixel = transparent;
        }
        blockOut[k] = transparent;
      }
    }
  }
  return 0;
}
