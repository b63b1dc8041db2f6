// The draft-quality row function: one point sample per output pixel, pulled
// through the inverse mapping with running sums.
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "geometry/numeric.h"
#include "render/render.h"
#include "render/rows.h"
#include "render/source_prefetch.h"

namespace {

// A group is short enough for its divisions and the sample calls of the
// group before to be in flight together.
struct ColumnGroup {
  static constexpr int32_t SIZE = 16;
  int32_t xFixed[SIZE];
  int32_t yFixed[SIZE];
  uint32_t zero;  // bit k: column k has a zero denominator
};

struct Sampling {
  const PixelBuffer* source;
  EffectRef effect;
  SampleFn sample;
  SourceArea area;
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

void PlanGroup(const Sampling& s, RowSums* sums, int32_t n,
               ColumnGroup* group) {
  double u = sums->u, v = sums->v, w = sums->w;
  const double dU = sums->dU, dV = sums->dV, dW = sums->dW;
  uint32_t zero = 0;
  for (int32_t k = 0; k < n; ++k) {
    // Advancing first puts column c at the mapping point c + 1; the render
    // driver shifts the projection by one column to match.
    u += dU;
    v += dV;
    w += dW;
    if (w == 0.0) {
      zero |= uint32_t{1} << k;
    } else {
      FixedPosition(u, v, w, &group->xFixed[k], &group->yFixed[k]);
      PrefetchSource(s.area, group->xFixed[k], group->yFixed[k]);
    }
  }
  group->zero = zero;
  sums->u = u;
  sums->v = v;
  sums->w = w;
}

inline void SampleColumn(const Sampling& s, const ColumnGroup& group, int32_t k,
                         SamplingBlock* block, PixelARGB8* pixel,
                         PixelARGB8* out) {
  block->source = s.source;
  s.sample(s.effect, group.xFixed[k], group.yFixed[k], block, pixel);
  *out = *pixel;
}

constexpr auto SampleGroup =
    SampleGroupColumns<ColumnGroup, SampleColumn, Sampling>;

}  // namespace

int32_t SampleRowFast(void* refcon, int32_t x, int32_t y,
                      PixelARGB8* /*sourcePixel*/,
                      PixelARGB8* destinationPixel) {
  const RenderSetup* setup = static_cast<const RenderSetup*>(refcon);
  PixelARGB8* out = destinationPixel;
  RowStart start;
  // The 16.16 scale is folded into the running numerators, so the quotients
  // already are fixed-point positions.
  if (!StartRow(setup, x, y, TO_FIXED, out, &start)) {
    return 0;
  }

  const Sampling sampling{setup->source, setup->effectRef, setup->sampleFn,
                          AreaOf(setup->source)};
  SampleStretches<ColumnGroup, PlanGroup, SampleGroup>(setup, sampling, &start,
                                                       out);
  return 0;
}
