// What the three row functions share: the start of a row (its 16-bit
// position, the running sums of the mapping there, the rows that are done
// before their first column), the split of a row into culled and kept
// columns, and the schedule that plans columns a group ahead of their
// sample calls.
#pragma once

#include <cstdint>

#include "geometry/numeric.h"
#include "host/effect_api.h"
#include "render/render.h"

// ---- The start of a row ----------------------------------------------------

// The mapping along one row as running sums: the numerators u, v and the
// denominator w, and their steps one column right and one row down. The
// sums are only ever advanced by addition, so rounding accumulates along
// the row as it must.
struct RowSums {
  double u, v, w;
  double dU, dV, dW;  // one column right
  double uy, vy, wy;  // one row down
};

struct RowStart {
  int16_t firstColumn;  // the low 16 bits of x, as a signed number
  double xd;            // firstColumn as a double
  double yd;            // the low 16 bits of y, as a double
  int32_t count;        // pixels to write: outWidth
  RowSums sums;         // the mapping at (xd, yd)
};

// Sets up the row at (x, y). scale multiplies the numerators: TO_FIXED
// makes u / w a 16.16 position, 1 a position in source pixels. False when
// the row is finished before its first column: nothing is written when
// x + outWidth does not reach past the first column (or the row has no
// pixels), and a row outside the clip box is written transparent.
inline bool StartRow(const RenderSetup* setup, int32_t x, int32_t y,
                     double scale, PixelARGB8* out, RowStart* start) {
  const double* m = setup->screenToCard.m;
  start->firstColumn = Low16(x);
  start->xd = start->firstColumn;
  start->yd = Low16(y);
  start->count = setup->outWidth;
  const double xd = start->xd;
  const double yd = start->yd;
  const double srcWidth = setup->srcWidth;
  const double srcHeight = setup->srcHeight;

  RowSums& sums = start->sums;
  sums.dU = (srcWidth * m[0]) * scale;
  sums.dV = (srcHeight * m[1]) * scale;
  sums.dW = m[2];
  sums.uy = (srcWidth * m[3]) * scale;
  sums.vy = (srcHeight * m[4]) * scale;
  sums.wy = m[5];
  sums.u = ((m[0] * xd + m[3] * yd) + m[6]) * (srcWidth * scale);
  sums.v = ((m[1] * xd + m[4] * yd) + m[7]) * (srcHeight * scale);
  sums.w = (m[2] * xd + m[5] * yd) + m[8];

  // x + outWidth at full width: in 64 bits nothing can overflow.
  const int64_t end = int64_t{x} + setup->outWidth;
  if (xd >= static_cast<double>(end) || start->count <= 0) {
    return false;
  }
  // The row test is the same for every column: a culled row is all zero.
  if (yd > setup->clipBottom || setup->clipTop > yd) {
    const PixelARGB8 transparent{0, 0, 0, 0};
    for (int32_t i = 0; i < start->count; ++i) {
      out[i] = transparent;
    }
    return false;
  }
  return true;
}

// Culled columns: transparent, and the sums still advance once for each.
inline void SkipColumns(RowSums* sums, int32_t n, PixelARGB8* out) {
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

// ---- Culled and kept columns, column by column ------------------------------

// The columns of one 16-bit period that the clip box keeps: first .. last
// (empty when first > last). A column c is culled when c > clipRight or
// clipLeft > c, so a bound that is not a number culls nothing.
struct KeptColumns {
  int32_t first;
  int32_t last;
};

inline KeptColumns ColumnsInside(double clipLeft, double clipRight) {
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

// Columns count up in 16 bits, so a row is cut at each wrap from 32767 to
// -32768 into stretches, and each stretch holds one culled, kept, culled
// sequence.
struct Stretch {
  int32_t before;  // culled
  int32_t inside;  // kept
  int32_t after;   // culled
};

struct StretchWalk {
  KeptColumns kept;
  int32_t column;  // the first column of the next stretch
  int32_t left;    // columns of the row not yet in a stretch
};

inline StretchWalk FirstStretch(const RenderSetup* setup,
                                const RowStart& start) {
  return StretchWalk{ColumnsInside(setup->clipLeft, setup->clipRight),
                     start.firstColumn, start.count};
}

// The next stretch of the row; false when the row is used up.
inline bool NextStretch(StretchWalk* walk, Stretch* stretch) {
  if (walk->left <= 0) {
    return false;
  }
  const int32_t column = walk->column;
  const int32_t toWrap = INT16_MAX + 1 - column;
  const int32_t span = walk->left < toWrap ? walk->left : toWrap;
  const int32_t spanLast = column + span - 1;
  const int32_t keptFirst =
      walk->kept.first > column ? walk->kept.first : column;
  const int32_t keptLast =
      walk->kept.last < spanLast ? walk->kept.last : spanLast;
  stretch->before = keptFirst > keptLast ? span : keptFirst - column;
  stretch->inside = keptFirst > keptLast ? 0 : keptLast - keptFirst + 1;
  stretch->after = span - stretch->before - stretch->inside;
  walk->left -= span;
  walk->column = INT16_MIN;
  return true;
}

// ---- Planned groups
// ------------------------------------------------------------

// Samples n columns in groups: each group is planned (the mapping advanced,
// the divisions done, the sample positions worked out) one group ahead of
// its sample calls, the planning placed between the calls of the group
// before. The divisions then run while the calls wait on the host, and the
// calls still come in column order.
//
// Group is the row function's plan of one group, with its size in
// Group::SIZE; planGroup plans count columns from the walk on, sampleGroup
// makes the sample calls of count planned columns and writes their pixels.
template <typename Group, auto planGroup, auto sampleGroup, typename Sampling,
          typename Walk>
inline void SampleInGroups(const Sampling& sampling, Walk* walk, int32_t n,
                           SamplingBlock* block, PixelARGB8* pixel,
                           PixelARGB8* out) {
  constexpr int32_t size = Group::SIZE;
  if (n <= 0) {
    return;
  }
  Group groups[2];
  planGroup(sampling, walk, n < size ? n : size, &groups[0]);
  int32_t g = 0;
  for (int32_t begin = 0; begin < n; begin += size, g ^= 1) {
    const int32_t next = begin + size;
    if (next < n) {
      planGroup(sampling, walk, n - next < size ? n - next : size,
                &groups[g ^ 1]);
    }
    sampleGroup(sampling, groups[g], n - begin < size ? n - begin : size, block,
                pixel, out + begin);
  }
}

// The sample calls of one planned group of n columns, in column order. The
// pixel the callback last wrote is handed to the next call; a column whose
// denominator is zero (its bit in group.zero) is cleared, and so is the
// pixel handed on.
template <typename Group, auto sampleColumn, typename Sampling>
inline void SampleGroupColumns(const Sampling& s, const Group& group, int32_t n,
                               SamplingBlock* block, PixelARGB8* pixel,
                               PixelARGB8* out) {
  if (group.zero == 0 && n == Group::SIZE) {
    for (int32_t k = 0; k < Group::SIZE; ++k) {
      sampleColumn(s, group, k, block, pixel, out + k);
    }
    return;
  }
  const PixelARGB8 transparent{0, 0, 0, 0};
  for (int32_t k = 0; k < n; ++k) {
    if ((group.zero >> k) & 1) {
      *pixel = transparent;
      out[k] = transparent;
    } else {
      sampleColumn(s, group, k, block, pixel, out + k);
    }
  }
}

// A whole row from its start on: each stretch's culled columns cleared, its
// kept columns sampled in planned groups.
template <typename Group, auto planGroup, auto sampleGroup, typename Sampling>
inline void SampleStretches(const RenderSetup* setup, const Sampling& sampling,
                            RowStart* start, PixelARGB8* out) {
  PixelARGB8 pixel{0, 0, 0, 0};
  // The radii and the area are set per column where they have a meaning;
  // zero keeps the host from reading anything undefined on a point sample.
  SamplingBlock block{0, 0, 0, setup->source};
  StretchWalk stretches = FirstStretch(setup, *start);
  for (Stretch s; NextStretch(&stretches, &s);) {
    SkipColumns(&start->sums, s.before, out);
    out += s.before;
    SampleInGroups<Group, planGroup, sampleGroup>(
        sampling, &start->sums, s.inside, &block, &pixel, out);
    out += s.inside;
    SkipColumns(&start->sums, s.after, out);
    out += s.after;
  }
}
