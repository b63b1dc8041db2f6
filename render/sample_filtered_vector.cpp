// The high-quality row function on pairs of doubles: (U, V) and both axes of
// the footprint move through one two-lane operation each. The culled runs at
// the row's ends are written outside the sampling loop.
//
// Laid out step for step like the scalar twin (sample_filtered.cpp), whose
// PlanGroup does the same per-column arithmetic in the same order.
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "geometry/numeric.h"
#include "render/filtered_columns.h"
#include "render/render.h"
#include "render/rows.h"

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

struct RowWalk {
  Pair sums;
  double sumW;
  Pair columnStep;
  Pair rowStep;
  double dW;
  double wy;
};

// The row start's sums with U and V, and their steps, in pairs.
RowWalk Paired(const RowSums& sums) {
  return RowWalk{.sums = MakePair(sums.u, sums.v),
                 .sumW = sums.w,
                 .columnStep = MakePair(sums.dU, sums.dV),
                 .rowStep = MakePair(sums.uy, sums.vy),
                 .dW = sums.dW,
                 .wy = sums.wy};
}

void PlanGroup(const FilteredSampling& /*s*/, RowWalk* walk, int32_t n,
               FilteredGroup* group) {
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

    // Walk once around the 2 x 2 block of mapping points, both axes at
    // once. The sums keep what the walk leaves in them.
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

    // The footprint: each axis's largest change toward the neighbours.
    Pair footprint = Larger(Larger(Magnitude(Sub(right, position)),
                                   Magnitude(Sub(rightDown, position))),
                            Magnitude(Sub(down, position)));

    // What the host is handed: held between 1 and 16 pixels in doubles,
    // positions rounded with +0.5 whatever the sign.
    footprint = Smaller(Larger(footprint, one), sixteen);
    const Pair radii = Add(Mul(Mul(toFixed, footprint), half), half);
    Truncate(radii, &group->xRadius[k], &group->yRadius[k]);
    const Pair fixedPosition = Add(Mul(toFixed, position), half);
    Truncate(fixedPosition, &group->xFixed[k], &group->yFixed[k]);
    const double fx = Lo(footprint);
    const double fy = Hi(footprint);
    group->area[k] = TruncateToInt32(((fy * fx) * TO_FIXED) + 0.5);
  }
  group->zero = zero;
  walk->sums = sums;
  walk->sumW = sumW;
}

}  // namespace

int32_t SampleRowFilteredVector(void* refcon, int32_t x, int32_t y,
                                PixelARGB8* /*sourcePixel*/,
                                PixelARGB8* destinationPixel) {
  const RenderSetup* setup = static_cast<const RenderSetup*>(refcon);
  PixelARGB8* out = destinationPixel;
  RowStart start;
  if (!StartRow(setup, x, y, 1.0, out, &start)) {
    return 0;
  }
  RowWalk walk = Paired(start.sums);

  // Left run: columns x .. clipLeft - 1, with the sums advanced for each.
  // Right run: columns clipRight + 1 .. the last, from the last backwards.
  // Both are cut to the row, so a clip box beside the row leaves it all 0.
  const PixelARGB8 transparent{0, 0, 0, 0};
  const double xd = start.xd;
  const int32_t count = start.count;
  const int32_t first = ColumnsBefore(setup->clipLeft, xd, count);
  for (int32_t i = 0; i < first; ++i) {
    out[i] = transparent;
    walk.sums = Add(walk.sums, walk.columnStep);
    walk.sumW += walk.dW;
  }
  int32_t stop = count;
  if (xd + count > setup->clipRight) {
    stop = ColumnsBefore(setup->clipRight + 1, xd, count);
    for (int32_t i = count - 1; i >= stop && i >= first; --i) {
      out[i] = transparent;
    }
  }

  const FilteredSampling sampling = SamplingOf(setup);
  PixelARGB8 pixel{0, 0, 0, 0};
  SamplingBlock block{0, 0, 0, setup->source};
  if (first < stop) {
    SampleInGroups<FilteredGroup, PlanGroup, SampleGroup>(
        sampling, &walk, stop - first, &block, &pixel, out + first);
  }
  return 0;
}
