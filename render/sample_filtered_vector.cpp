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

// Columns are planned a block ahead of their sample calls, so that the
// mapping's divisions overlap one another instead of each waiting behind a
// call; the calls then follow in column order.
constexpr int32_t kBlock = 64;

struct ColumnPlan {
  int32_t xFixed[kBlock];
  int32_t yFixed[kBlock];
  int32_t xRadius[kBlock];
  int32_t yRadius[kBlock];
  int32_t area[kBlock];
  bool sampled[kBlock];  // else a zero denominator: transparent black
};

}  // namespace

int32_t SampleRowFilteredVector(void* refcon, int32_t x, int32_t y,
                                PixelARGB8* /*sourcePixel*/,
                                PixelARGB8* destinationPixel) {
  const PlaneState* plane = static_cast<const PlaneState*>(refcon);
  const double* m = plane->screenToCard.m;
  const double xd = Low16(x);
  const double yd = Low16(y);
  const double srcWidth = plane->srcWidth;
  const double srcHeight = plane->srcHeight;

  const Pair columnStep = MakePair(srcWidth * m[0], srcHeight * m[1]);
  const double dW = m[2];
  const Pair rowStep = MakePair(srcWidth * m[3], srcHeight * m[4]);
  const double wy = m[5];
  Pair sums = MakePair(((m[0] * xd + m[3] * yd) + m[6]) * srcWidth,
                       ((m[1] * xd + m[4] * yd) + m[7]) * srcHeight);
  double sumW = (m[2] * xd + m[5] * yd) + m[8];

  const int64_t end = int64_t{x} + plane->outWidth;
  if (xd >= static_cast<double>(end)) {
    return 0;
  }
  const int32_t count = plane->outWidth;
  if (count <= 0) {
    return 0;  // the runs below count on a non-empty row
  }
  const PixelARGB8 transparent{0, 0, 0, 0};
  PixelARGB8* out = destinationPixel;

  if (yd > plane->clipBottom || plane->clipTop > yd) {
    for (int32_t i = 0; i < count; ++i) {
      out[i] = transparent;
    }
    return 0;
  }

  // Left run: columns x .. clipLeft - 1, with the sums advanced for each.
  // Right run: columns clipRight + 1 .. the last, from the last backwards.
  // Both are cut to the row, so a clip box beside the row leaves it all 0.
  const int32_t first = ColumnsBefore(plane->clipLeft, xd, count);
  for (int32_t i = 0; i < first; ++i) {
    out[i] = transparent;
    sums = Add(sums, columnStep);
    sumW += dW;
  }
  int32_t stop = count;
  if (xd + count > plane->clipRight) {
    stop = ColumnsBefore(plane->clipRight + 1, xd, count);
    for (int32_t i = count - 1; i >= stop && i >= first; --i) {
      out[i] = transparent;
    }
  }

  const PixelBuffer* const source = plane->source;
  const EffectRef effect = plane->effectRef;
  const SampleFn sample = plane->sampleFn;
  const Pair one = Splat(1.0);
  const Pair sixteen = Splat(16.0);
  const Pair fixedOne = Splat(65536.0);
  const Pair half = Splat(0.5);

  PixelARGB8 pixel{0, 0, 0, 0};
  SamplingBlock block{0, 0, 0, source};
  ColumnPlan plan;
  for (int32_t begin = first; begin < stop; begin += kBlock) {
    const int32_t n = stop - begin < kBlock ? stop - begin : kBlock;
    for (int32_t k = 0; k < n; ++k) {
      sums = Add(sums, columnStep);
      sumW += dW;
      if (sumW == 0.0) {
        plan.sampled[k] = false;
        continue;
      }
      const Pair position = Div(sums, Splat(sumW));
      if ((sumW + wy) + dW == 0.0 || sumW + dW == 0.0 || sumW + wy == 0.0) {
        plan.sampled[k] = false;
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
      const Pair radii = Add(Mul(Mul(fixedOne, footprint), half), half);
      const double fx = Lo(footprint);
      const double fy = Hi(footprint);
      const Pair fixedPosition = Add(Mul(fixedOne, position), half);
      plan.sampled[k] = true;
      Truncate(fixedPosition, &plan.xFixed[k], &plan.yFixed[k]);
      Truncate(radii, &plan.xRadius[k], &plan.yRadius[k]);
      plan.area[k] = TruncateToInt32(((fy * fx) * 65536.0) + 0.5);
    }
    PixelARGB8* const blockOut = out + begin;
    for (int32_t k = 0; k < n; ++k) {
      if (plan.sampled[k]) {
        block.xRadius = plan.xRadius[k];
        block.yRadius = plan.yRadius[k];
        block.area = plan.area[k];
        block.source = source;
        sample(effect, plan.xFixed[k], plan.yFixed[k], &block, &pixel);
        AddSpecular(&pixel, plane, plan.xFixed[k], plan.yFixed[k]);
        blockOut[k] = pixel;
      } else {
        pixel = transparent;
        blockOut[k] = transparent;
      }
    }
  }
  return 0;
}
