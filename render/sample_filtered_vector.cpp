// The high-quality row function on pairs of doubles: (U, V) and both axes of
// the footprint move through one two-lane operation each. The culled runs at
// the row's ends are written outside the sampling loop.
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "geometry/numeric.h"
#include "render/render.h"

namespace {

// ---- Two lanes: lo carries the x axis (U, u, fx), hi the y axis. ----------

#if defined(__SSE2__)

struct Pair {
  __m128d lanes;
};

inline Pair MakePair(double lo, double hi) { return {_mm_set_pd(hi, lo)}; }
inline Pair Splat(double value) { return {_mm_set1_pd(value)}; }
inline Pair Add(Pair a, Pair b) { return {_mm_add_pd(a.lanes, b.lanes)}; }
inline Pair Sub(Pair a, Pair b) { return {_mm_sub_pd(a.lanes, b.lanes)}; }
inline Pair Mul(Pair a, Pair b) { return {_mm_mul_pd(a.lanes, b.lanes)}; }
inline Pair Div(Pair a, Pair b) { return {_mm_div_pd(a.lanes, b.lanes)}; }
// a > b ? a : b and a < b ? a : b per lane, as maxpd and minpd compare.
inline Pair Larger(Pair a, Pair b) { return {_mm_max_pd(a.lanes, b.lanes)}; }
inline Pair Smaller(Pair a, Pair b) { return {_mm_min_pd(a.lanes, b.lanes)}; }
inline Pair Negate(Pair a) { return {_mm_xor_pd(a.lanes, _mm_set1_pd(-0.0))}; }
inline double Lo(Pair a) { return _mm_cvtsd_f64(a.lanes); }
inline double Hi(Pair a) {
  return _mm_cvtsd_f64(_mm_unpackhi_pd(a.lanes, a.lanes));
}
// TruncateToInt32 of both lanes: the conversion's out-of-range and NaN
// result is -2147483648 too.
inline void Truncate(Pair a, int32_t* lo, int32_t* hi) {
  const __m128i q = _mm_cvttpd_epi32(a.lanes);
  *lo = _mm_cvtsi128_si32(q);
  *hi = _mm_cvtsi128_si32(_mm_shuffle_epi32(q, 1));
}

#else

struct Pair {
  double lo;
  double hi;
};

inline Pair MakePair(double lo, double hi) { return {lo, hi}; }
inline Pair Splat(double value) { return {value, value}; }
inline Pair Add(Pair a, Pair b) { return {a.lo + b.lo, a.hi + b.hi}; }
inline Pair Sub(Pair a, Pair b) { return {a.lo - b.lo, a.hi - b.hi}; }
inline Pair Mul(Pair a, Pair b) { return {a.lo * b.lo, a.hi * b.hi}; }
inline Pair Div(Pair a, Pair b) { return {a.lo / b.lo, a.hi / b.hi}; }
inline Pair Larger(Pair a, Pair b) {
  return {a.lo > b.lo ? a.lo : b.lo, a.hi > b.hi ? a.hi : b.hi};
}
inline Pair Smaller(Pair a, Pair b) {
  return {a.lo < b.lo ? a.lo : b.lo, a.hi < b.hi ? a.hi : b.hi};
}
inline Pair Negate(Pair a) { return {-a.lo, -a.hi}; }
inline double Lo(Pair a) { return a.lo; }
inline double Hi(Pair a) { return a.hi; }
inline void Truncate(Pair a, int32_t* lo, int32_t* hi) {
  *lo = TruncateToInt32(a.lo);
  *hi = TruncateToInt32(a.hi);
}

#endif

inline Pair Magnitude(Pair a) { return Larger(a, Negate(a)); }

// How many of the row's count columns, counted from the first (xd), lie
// before column bound, the bound truncated toward zero as a column number.
// A bound that is not a number gives 0.
inline int32_t ColumnsBefore(double bound, double xd, int32_t count) {
  if (!(bound > xd)) {
    return 0;
  }
  if (bound >= xd + count) {
    return count;
  }
  if (bound < 0) {
    // Here xd < bound < 0, so both are small and truncating the bound
    // first matters: toward zero is upward.
    return TruncateToInt32(bound) - static_cast<int32_t>(xd);
  }
  return TruncateToInt32(bound - xd);
}

// Columns are planned one group ahead of their sample calls, the planning
// of a group placed between the calls of the one before: its chain of sums
// and its divisions then run while the calls work, and the calls still come
// in column order.
constexpr int32_t kGroup = 8;

struct ColumnGroup {
  int32_t xFixed[kGroup];
  int32_t yFixed[kGroup];
  int32_t xRadius[kGroup];
  int32_t yRadius[kGroup];
  int32_t area[kGroup];
  uint32_t zero;  // bit k: column k has a zero denominator, transparent
};

struct RowWalk {
  Pair sums;
  double sumW;
  Pair columnStep;
  Pair rowStep;
  double dW;
  double wy;
};

void PlanGroup(RowWalk* walk, int32_t n, ColumnGroup* group) {
  const Pair one = Splat(1.0);
  const Pair sixteen = Splat(16.0);
  const Pair toFixed = Splat(TO_FIXED);
  const Pair half = Splat(0.5);
  const Pair columnStep = walk->columnStep;
  const Pair rowStep = walk->rowStep;
  const double dW = walk->dW;
  const double wy = walk->wy;
  Pair sums = walk->sums;
  double sumW = walk->sumW;
  uint32_t zero = 0;
  for (int32_t k = 0; k < n; ++k) {
    sums = Add(sums, columnStep);
    sumW += dW;
    if (sumW == 0.0) {
      zero |= uint32_t{1} << k;
      continue;
    }
    const Pair position = Div(sums, Splat(sumW));
    if ((sumW + wy) + dW == 0.0 || sumW + dW == 0.0 || sumW + wy == 0.0) {
      zero |= uint32_t{1} << k;
      continue;
    }

    // The same walk as the scalar sampler, both axes at once.
    sums = Add(sums, columnStep);
    const double wr = sumW + dW;
    const Pair right = Div(sums, Splat(wr));
    sums = Add(sums, rowStep);
    const double wrd = wr + wy;
    const Pair rightDown = Div(sums, Splat(wrd));
    sums = Sub(sums, columnStep);
    const double wd = wrd - dW;
    const Pair down = Div(sums, Splat(wd));
    sums = Sub(sums, rowStep);
    sumW = wd - wy;

    Pair footprint = Larger(Larger(Magnitude(Sub(right, position)),
                                   Magnitude(Sub(rightDown, position))),
                            Magnitude(Sub(down, position)));
    footprint = Smaller(Larger(footprint, one), sixteen);
    const Pair radii = Add(Mul(Mul(toFixed, footprint), half), half);
    const double fx = Lo(footprint);
    const double fy = Hi(footprint);
    const Pair fixedPosition = Add(Mul(toFixed, position), half);
    Truncate(fixedPosition, &group->xFixed[k], &group->yFixed[k]);
    Truncate(radii, &group->xRadius[k], &group->yRadius[k]);
    group->area[k] = TruncateToInt32(((fy * fx) * TO_FIXED) + 0.5);
  }
  group->zero = zero;
  walk->sums = sums;
  walk->sumW = sumW;
}

struct Sampling {
  const RenderSetup* setup;
  const PixelBuffer* source;
  EffectRef effect;
  SampleFn sample;
  bool specular;
};

inline void SampleColumn(const Sampling& s, const ColumnGroup& group, int32_t k,
                         SamplingBlock* block, PixelARGB8* pixel,
                         PixelARGB8* out) {
  block->xRadius = group.xRadius[k];
  block->yRadius = group.yRadius[k];
  block->area = group.area[k];
  block->source = s.source;
  s.sample(s.effect, group.xFixed[k], group.yFixed[k], block, pixel);
  // Without the highlight AddSpecular leaves the pixel as it is.
  if (s.specular) {
    AddSpecular(pixel, s.setup, group.xFixed[k], group.yFixed[k]);
  }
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

}  // namespace

int32_t SampleRowFilteredVector(void* refcon, int32_t x, int32_t y,
                                PixelARGB8* /*sourcePixel*/,
                                PixelARGB8* destinationPixel) {
  const RenderSetup* setup = static_cast<const RenderSetup*>(refcon);
  const double* m = setup->screenToCard.m;
  const double xd = Low16(x);
  const double yd = Low16(y);
  const double srcWidth = setup->srcWidth;
  const double srcHeight = setup->srcHeight;

  const Pair columnStep = MakePair(srcWidth * m[0], srcHeight * m[1]);
  const double dW = m[2];
  const Pair rowStep = MakePair(srcWidth * m[3], srcHeight * m[4]);
  const double wy = m[5];
  Pair sums = MakePair(((m[0] * xd + m[3] * yd) + m[6]) * srcWidth,
                       ((m[1] * xd + m[4] * yd) + m[7]) * srcHeight);
  double sumW = (m[2] * xd + m[5] * yd) + m[8];

  const int64_t end = int64_t{x} + setup->outWidth;
  if (xd >= static_cast<double>(end)) {
    return 0;
  }
  const int32_t count = setup->outWidth;
  if (count <= 0) {
    return 0;  // the runs below count on a non-empty row
  }
  const PixelARGB8 transparent{0, 0, 0, 0};
  PixelARGB8* out = destinationPixel;

  if (yd > setup->clipBottom || setup->clipTop > yd) {
    for (int32_t i = 0; i < count; ++i) {
      out[i] = transparent;
    }
    return 0;
  }

  // Left run: columns x .. clipLeft - 1, with the sums advanced for each.
  // Right run: columns clipRight + 1 .. the last, from the last backwards.
  // Both are cut to the row, so a clip box beside the row leaves it all 0.
  const int32_t first = ColumnsBefore(setup->clipLeft, xd, count);
  for (int32_t i = 0; i < first; ++i) {
    out[i] = transparent;
    sums = Add(sums, columnStep);
    sumW += dW;
  }
  int32_t stop = count;
  if (xd + count > setup->clipRight) {
    stop = ColumnsBefore(setup->clipRight + 1, xd, count);
    for (int32_t i = count - 1; i >= stop && i >= first; --i) {
      out[i] = transparent;
    }
  }

  RowWalk walk{sums, sumW, columnStep, rowStep, dW, wy};
  const Sampling sampling{setup, setup->source, setup->effectRef,
                          setup->sampleFn, setup->specularOn != 0};
  PixelARGB8 pixel{0, 0, 0, 0};
  SamplingBlock block{0, 0, 0, setup->source};
  if (first < stop) {
    const int32_t n = stop - first;
    out += first;
    ColumnGroup groups[2];
    PlanGroup(&walk, n < kGroup ? n : kGroup, &groups[0]);
    int32_t g = 0;
    for (int32_t begin = 0; begin < n; begin += kGroup, g ^= 1) {
      const int32_t next = begin + kGroup;
      if (next < n) {
        PlanGroup(&walk, n - next < kGroup ? n - next : kGroup, &groups[g ^ 1]);
      }
      SampleGroup(sampling, groups[g], n - begin < kGroup ? n - begin : kGroup,
                  &block, &pixel, out + begin);
    }
  }
  return 0;
}
