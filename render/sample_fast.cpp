// The draft-quality row function: one point sample per output pixel, pulled
// through the inverse mapping with running sums.
#include <cstdint>

#include "geometry/numeric.h"
#include "render/render.h"

namespace {

// The 16.16 scale is folded into the running numerators, so the quotients
// already are fixed-point positions.
constexpr double kFixedOne = 65536.0;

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
  int16_t column = firstColumn;
  for (int32_t i = 0; i < count; ++i, column = WrappingAdd16(column, 1)) {
    // Advancing first puts column c at the mapping point c + 1; the render
    // driver shifts the projection by one column to match.
    sumU += dU;
    sumV += dV;
    sumW += dW;
    const double c = column;
    if (c > clipRight || clipLeft > c) {
      out[i] = transparent;
      continue;
    }
    if (sumW == 0.0) {
      pixel = transparent;
      out[i] = transparent;
      continue;
    }
    const int32_t xFixed = TruncateToInt32(sumU / sumW);
    const int32_t yFixed = TruncateToInt32(sumV / sumW);
    block.source = source;
    sample(effect, xFixed, yFixed, &block, &pixel);
    out[i] = pixel;
  }
  return 0;
}
