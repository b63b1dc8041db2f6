// The draft-quality row function: one point sample per output pixel, pulled
// through the inverse mapping with running sums.
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "geometry/numeric.h"
#include "render/render.h"
#include "render/source_prefetch.h"

namespace {

// Sampled columns are planned one group ahead of their sample calls, the
// planning of a group placed between the calls of the one before: the
// divisions then run while the calls wait on the host's memory, and a group
// is short enough for both to be in flight together.
constexpr int32_t kGroup = 16;

struct ColumnGroup {
  int32_t xFixed[kGroup];
  int32_t yFixed[kGroup];
  uint32_t zero;  // bit k: column k has a zero denominator
};

struct RowSums {
  double u, v, w;
  double dU, dV, dW;
};

// The columns of one 16-bit period that the clip box keeps: first .. last
// (empty when first > last). A column c is culled when c > clipRight or
// clipLeft > c, so a bound that is not a number culls nothing.
struct KeptColumns {
  int32_t first;
  int32_t last;
};

KeptColumns ColumnsInside(double clipLeft, double clipRight) {
  KeptColumns kept{INT16_MIN, INT16_MAX};
  if (clipLeft > INT16_MAX) {
    kept.first = INT16_MAX + 1;
  } else if (clipLeft > INT16_MIN) {
    // The smallest column not below clipLeft.
    kept.first = TruncateToInt32(clipLeft);
    if (kept.first < clipLeft) {
      kept.first += 1;
    }
  }
  if (clipRight < INT16_MIN) {
    kept.last = INT16_MIN - 1;
  } else if (clipRight < INT16_MAX) {
    // The largest column not above clipRight.
    kept.last = TruncateToInt32(clipRight);
    if (kept.last > clipRight) {
      kept.last -= 1;
    }
  }
  return kept;
}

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

// Culled columns: the sums still advance once for each.
void SkipColumns(RowSums* sums, int32_t n, PixelARGB8* out) {
  const PixelARGB8 transparent{0, 0, 0, 0};
  double u = sums->u, v = sums->v, w = sums->w;
  for (int32_t k = 0; k < n; ++k) {
    u += sums->dU;
    v += sums->dV;
    w += sums->dW;
    out[k] = transparent;
  }
  sums->u = u;
  sums->v = v;
  sums->w = w;
}

void PlanGroup(RowSums* sums, int32_t n, ColumnGroup* group,
               const SourceArea& area) {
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
      PrefetchSource(area, group->xFixed[k], group->yFixed[k]);
    }
  }
  group->zero = zero;
  sums->u = u;
  sums->v = v;
  sums->w = w;
}

struct Sampling {
  const PixelBuffer* source;
  EffectRef effect;
  SampleFn sample;
  SourceArea area;
};

inline void SampleColumn(const Sampling& s, const ColumnGroup& group, int32_t k,
                         SamplingBlock* block, PixelARGB8* pixel,
                         PixelARGB8* out) {
  block->source = s.source;
  s.sample(s.effect, group.xFixed[k], group.yFixed[k], block, pixel);
  *out = *pixel;
}

// The pixel the callback last wrote is handed to the next call; a zero
// denominator clears it.
void SampleGroup(const Sampling& s, const ColumnGroup& group, int32_t n,
                 SamplingBlock* block, PixelARGB8* pixel, PixelARGB8* out) {
  if (group.zero == 0 && n == kGroup) {
    for (int32_t k = 0; k < kGroup; ++k) {
      SampleColumn(s, group, k, block, pixel, out + k);
    }
    return;
  }
  const PixelARGB8 transparent{0, 0, 0, 0};
  for (int32_t k = 0; k < n; ++k) {
    if ((group.zero >> k) & 1) {
      *pixel = transparent;
      out[k] = transparent;
    } else {
      SampleColumn(s, group, k, block, pixel, out + k);
    }
  }
}

void SampleColumns(const Sampling& s, RowSums* sums, int32_t n,
                   SamplingBlock* block, PixelARGB8* pixel, PixelARGB8* out) {
  if (n <= 0) {
    return;
  }
  ColumnGroup groups[2];
  PlanGroup(sums, n < kGroup ? n : kGroup, &groups[0], s.area);
  int32_t g = 0;
  for (int32_t begin = 0; begin < n; begin += kGroup, g ^= 1) {
    const int32_t next = begin + kGroup;
    if (next < n) {
      PlanGroup(sums, n - next < kGroup ? n - next : kGroup, &groups[g ^ 1],
                s.area);
    }
    SampleGroup(s, groups[g], n - begin < kGroup ? n - begin : kGroup, block,
                pixel, out + begin);
  }
}

}  // namespace

int32_t SampleRowFast(void* refcon, int32_t x, int32_t y,
                      PixelARGB8* /*sourcePixel*/,
                      PixelARGB8* destinationPixel) {
  const RenderSetup* setup = static_cast<const RenderSetup*>(refcon);
  const double* m = setup->screenToCard.m;
  const int16_t firstColumn = Low16(x);
  const double xd = firstColumn;
  const double yd = Low16(y);
  const double srcWidth = setup->srcWidth;
  const double srcHeight = setup->srcHeight;

  // The 16.16 scale is folded into the running numerators, so the quotients
  // already are fixed-point positions.
  RowSums sums;
  sums.dU = (srcWidth * m[0]) * TO_FIXED;
  sums.dV = (srcHeight * m[1]) * TO_FIXED;
  sums.dW = m[2];
  sums.u = ((m[0] * xd + m[3] * yd) + m[6]) * (srcWidth * TO_FIXED);
  sums.v = ((m[1] * xd + m[4] * yd) + m[7]) * (srcHeight * TO_FIXED);
  sums.w = (m[2] * xd + m[5] * yd) + m[8];

  // x + outWidth at full width: in 64 bits nothing can overflow.
  const int64_t end = int64_t{x} + setup->outWidth;
  if (xd >= static_cast<double>(end)) {
    return 0;
  }
  const int32_t count = setup->outWidth;
  const PixelARGB8 transparent{0, 0, 0, 0};
  PixelARGB8* out = destinationPixel;

  // The row test is the same for every column: a culled row is all zero.
  if (yd > setup->clipBottom || setup->clipTop > yd) {
    for (int32_t i = 0; i < count; ++i) {
      out[i] = transparent;
    }
    return 0;
  }

  const KeptColumns kept = ColumnsInside(setup->clipLeft, setup->clipRight);
  const Sampling sampling{setup->source, setup->effectRef, setup->sampleFn,
                          AreaOf(setup->source)};
  PixelARGB8 pixel{0, 0, 0, 0};
  // A point sample: the radii and the area have no meaning on this path,
  // zero keeps the host from reading anything undefined.
  SamplingBlock block{0, 0, 0, setup->source};

  // Columns count up from firstColumn in 16 bits: each stretch up to the
  // wrap from 32767 to -32768 holds one culled, kept, culled sequence.
  int32_t column = firstColumn;
  for (int32_t i = 0; i < count;) {
    const int32_t span =
        count - i < INT16_MAX + 1 - column ? count - i : INT16_MAX + 1 - column;
    const int32_t spanLast = column + span - 1;
    const int32_t keptFirst = kept.first > column ? kept.first : column;
    const int32_t keptLast = kept.last < spanLast ? kept.last : spanLast;
    const int32_t before = keptFirst > keptLast ? span : keptFirst - column;
    const int32_t inside = keptFirst > keptLast ? 0 : keptLast - keptFirst + 1;
    SkipColumns(&sums, before, out + i);
    SampleColumns(sampling, &sums, inside, &block, &pixel, out + i + before);
    SkipColumns(&sums, span - before - inside, out + i + before + inside);
    i += span;
    column = INT16_MIN;
  }
  return 0;
}
