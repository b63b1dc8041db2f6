// The draft-quality row function: one point sample per output pixel, pulled
// through the inverse mapping with running sums.
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "geometry/numeric.h"
#include "render/render.h"

namespace {

// The 16.16 scale is folded into the running numerators, so the quotients
// already are fixed-point positions.
constexpr double kFixedOne = 65536.0;

// Columns are planned a block ahead of their sample calls: the divisions of
// a block then overlap one another instead of each waiting behind a call.
constexpr int32_t kBlock = 64;

enum ColumnKind : uint8_t { COLUMN_CULLED, COLUMN_ZERO, COLUMN_SAMPLED };

struct ColumnPlan {
  int32_t xFixed[kBlock];
  int32_t yFixed[kBlock];
  uint8_t kind[kBlock];
};

// (U / W, V / W) truncated toward zero, out-of-range and NaN quotients
// becoming -2147483648: one two-lane division and conversion, the same bits
// as two of each.
inline void FixedPosition(double u, double v, double w, int32_t* x,
                          int32_t* y) {
#if defined(__SSE2__)
  const __m128i q = _mm_cvttpd_epi32(
      _mm_div_pd(_mm_set_pd(v, u), _mm_set1_pd(w)));  // indefinite = INT32_MIN
  *x = _mm_cvtsi128_si32(q);
  *y = _mm_cvtsi128_si32(_mm_shuffle_epi32(q, 1));
#else
  *x = TruncateToInt32(u / w);
  *y = TruncateToInt32(v / w);
#endif
}

}  // namespace

int32_t SampleRowFast(void* refcon, int32_t x, int32_t y,
                      PixelARGB8* /*sourcePixel*/,
                      PixelARGB8* destinationPixel) {
  const PlaneState* plane = static_cast<const PlaneState*>(refcon);
  const double* m = plane->screenToCard.m;
  const int16_t firstColumn = Low16(x);
  const double xd = firstColumn;
  const double yd = Low16(y);
  const double srcWidth = plane->srcWidth;
  const double srcHeight = plane->srcHeight;

  const double dU = (srcWidth * m[0]) * kFixedOne;
  const double dV = (srcHeight * m[1]) * kFixedOne;
  const double dW = m[2];
  double sumU = ((m[0] * xd + m[3] * yd) + m[6]) * (srcWidth * kFixedOne);
  double sumV = ((m[1] * xd + m[4] * yd) + m[7]) * (srcHeight * kFixedOne);
  double sumW = (m[2] * xd + m[5] * yd) + m[8];

  // x + outWidth at full width: in 64 bits nothing can overflow.
  const int64_t end = int64_t{x} + plane->outWidth;
  if (xd >= static_cast<double>(end)) {
    return 0;
  }
  const int32_t count = plane->outWidth;
  const PixelARGB8 transparent{0, 0, 0, 0};
  PixelARGB8* out = destinationPixel;

  // The row test is the same for every column: a culled row is all zero.
  if (yd > plane->clipBottom || plane->clipTop > yd) {
    for (int32_t i = 0; i < count; ++i) {
      out[i] = transparent;
    }
    return 0;
  }

  const double clipLeft = plane->clipLeft;
  const double clipRight = plane->clipRight;
  const PixelBuffer* const source = plane->source;
  const EffectRef effect = plane->effectRef;
  const SampleFn sample = plane->sampleFn;

  PixelARGB8 pixel{0, 0, 0, 0};
  // A point sample: the radii and the area have no meaning on this path,
  // zero keeps the host from reading anything undefined.
  SamplingBlock block{0, 0, 0, source};
  ColumnPlan plan;
  int16_t column = firstColumn;
  for (int32_t begin = 0; begin < count; begin += kBlock) {
    const int32_t n = count - begin < kBlock ? count - begin : kBlock;
    for (int32_t k = 0; k < n; ++k, column = WrappingAdd16(column, 1)) {
      // Advancing first puts column c at the mapping point c + 1; the render
      // driver shifts the projection by one column to match.
      sumU += dU;
      sumV += dV;
      sumW += dW;
      const double c = column;
      if (c > clipRight || clipLeft > c) {
        plan.kind[k] = COLUMN_CULLED;
      } else if (sumW == 0.0) {
        plan.kind[k] = COLUMN_ZERO;
      } else {
        plan.kind[k] = COLUMN_SAMPLED;
        FixedPosition(sumU, sumV, sumW, &plan.xFixed[k], &plan.yFixed[k]);
      }
    }
    PixelARGB8* const blockOut = out + begin;
    for (int32_t k = 0; k < n; ++k) {
      if (plan.kind[k] == COLUMN_SAMPLED) {
        block.source = source;
        sample(effect, plan.xFixed[k], plan.yFixed[k], &block, &pixel);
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
