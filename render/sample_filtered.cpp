// The high-quality row function: area samples whose footprint comes from the
// mapping at the pixel and its right, lower and lower-right neighbours.
//
// Laid out step for step like its two-lane twin (sample_filtered_vector.cpp):
// the same row start, the same groups and sample calls, and a PlanGroup
// whose per-column arithmetic is the same in the same order. Only the
// integer conversions differ, and how the row's culled columns are found:
// here column by column in 16 bits, as the fast row function does.
#include <cmath>
#include <cstdint>

#include "geometry/numeric.h"
#include "render/filtered_columns.h"
#include "render/render.h"
#include "render/rows.h"

namespace {

constexpr int32_t kMinFootprint = FIXED_ONE;       // one source pixel
constexpr int32_t kMaxFootprint = 16 * FIXED_ONE;  // sixteen source pixels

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

void PlanGroup(const FilteredSampling& /*s*/, RowSums* walk, int32_t n,
               FilteredGroup* group) {
  const double dU = walk->dU, dV = walk->dV, dW = walk->dW;
  const double uy = walk->uy, vy = walk->vy, wy = walk->wy;
  double sumU = walk->u, sumV = walk->v;
  double sumW = walk->w;
  uint32_t zero = 0;
  for (int32_t k = 0; k < n; ++k) {
    sumU += dU;
    sumV += dV;
    sumW += dW;
    if (sumW == 0.0) {
      zero |= uint32_t{1} << k;
      continue;
    }
    const double u = sumU / sumW;
    const double v = sumV / sumW;
    if ((sumW + wy) + dW == 0.0 || sumW + dW == 0.0 || sumW + wy == 0.0) {
      zero |= uint32_t{1} << k;
      continue;
    }

    // Walk once around the 2 x 2 block of mapping points. The sums keep
    // what the walk leaves in them: the next column advances from there.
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

    // The footprint: each axis's largest change toward the neighbours.
    const double fx = Larger(Larger(std::fabs(ur - u), std::fabs(urd - u)),
                             std::fabs(ud - u));
    const double fy = Larger(Larger(std::fabs(vr - v), std::fabs(vrd - v)),
                             std::fabs(vd - v));

    // What the host is handed: held between 1 and 16 pixels as integers,
    // positions rounded half away from zero.
    const int32_t xRadius = FootprintRadius(fx);
    const int32_t yRadius = FootprintRadius(fy);
    group->xRadius[k] = xRadius;
    group->yRadius[k] = yRadius;
    group->xFixed[k] = RoundToFixed(u);
    group->yFixed[k] = RoundToFixed(v);
    group->area[k] =
        4 *
        TruncateToInt32((static_cast<double>(yRadius) * xRadius) * FROM_FIXED);
  }
  group->zero = zero;
  walk->u = sumU;
  walk->v = sumV;
  walk->w = sumW;
}

}  // namespace

int32_t SampleRowFiltered(void* refcon, int32_t x, int32_t y,
                          PixelARGB8* /*sourcePixel*/,
                          PixelARGB8* destinationPixel) {
  const RenderSetup* setup = static_cast<const RenderSetup*>(refcon);
  PixelARGB8* out = destinationPixel;
  RowStart start;
  if (!StartRow(setup, x, y, 1.0, out, &start)) {
    return 0;
  }

  const FilteredSampling sampling = SamplingOf(setup);
  SampleStretches<FilteredGroup, PlanGroup, SampleGroup>(setup, sampling,
                                                         &start, out);
  return 0;
}
