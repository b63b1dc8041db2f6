// The filtered samplers' arithmetic restated column by column, for checking
// the row functions against it. The integer conversions of the scalar and
// the vector implementation are kept apart as small helpers.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "geometry/geometry.h"
#include "geometry/numeric.h"
#include "tests/render/row_fixture.h"

namespace render_test {

struct ModelSample {
  double u, v, fx, fy;
};

struct ModelColumn {
  bool sampled;
  ModelSample sample;
  bool culled;  // by the clip box (not sampled, the local pixel kept)
};

// restoreSums: a variant that puts the running sums back after the
// neighbour walk instead of keeping what the walk leaves.
inline std::vector<ModelColumn> ModelRow(const RenderSetup& p, int16_t x,
                                         int16_t y, bool restoreSums) {
  const double* m = p.screenToCard.m;
  const double xd = x, yd = y;
  const double dU = p.srcWidth * m[0], dV = p.srcHeight * m[1], dW = m[2];
  const double Uy = p.srcWidth * m[3], Vy = p.srcHeight * m[4], Wy = m[5];
  double U = ((m[0] * xd + m[3] * yd) + m[6]) * p.srcWidth;
  double V = ((m[1] * xd + m[4] * yd) + m[7]) * p.srcHeight;
  double W = (m[2] * xd + m[5] * yd) + m[8];
  std::vector<ModelColumn> row;
  // Columns are 16-bit numbers: a row past 32767 goes on at -32768.
  int16_t column = x;
  for (int32_t i = 0; i < p.outWidth; ++i, column = WrappingAdd16(column, 1)) {
    const double c = column;
    if (yd > p.clipBottom || p.clipTop > yd) {
      row.push_back({false, {}, true});
      continue;
    }
    U += dU;
    V += dV;
    W += dW;
    if (c > p.clipRight || p.clipLeft > c) {
      row.push_back({false, {}, true});
      continue;
    }
    if (W == 0) {
      row.push_back({false, {}, false});
      continue;
    }
    const double u = U / W, v = V / W;
    if ((W + Wy) + dW == 0 || W + dW == 0 || W + Wy == 0) {
      row.push_back({false, {}, false});
      continue;
    }
    const double savedU = U, savedV = V, savedW = W;
    U += dU;
    V += dV;
    const double Wr = W + dW;
    const double ur = U / Wr, vr = V / Wr;
    U += Uy;
    V += Vy;
    const double Wrd = Wr + Wy;
    const double urd = U / Wrd, vrd = V / Wrd;
    U -= dU;
    V -= dV;
    const double Wd = Wrd - dW;
    const double ud = U / Wd, vd = V / Wd;
    U -= Uy;
    V -= Vy;
    W = Wd - Wy;
    if (restoreSums) {
      U = savedU;
      V = savedV;
      W = savedW;
    }
    const auto larger = [](double a, double b) { return a > b ? a : b; };
    const double fx = larger(larger(std::fabs(ur - u), std::fabs(urd - u)),
                             std::fabs(ud - u));
    const double fy = larger(larger(std::fabs(vr - v), std::fabs(vrd - v)),
                             std::fabs(vd - v));
    row.push_back({true, {u, v, fx, fy}, false});
  }
  return row;
}

// ---- The scalar implementation's conversions ---------------------------

// A footprint too large for 32 bits is held at the maximum, like any other
// above sixteen pixels; only one that is not a number gets the minimum.
inline int32_t ScalarRadius(double f) {
  if (f * 65536 + 0.5 >= 1048576) {
    return 524288;
  }
  int32_t r = TruncateToInt32(f * 65536 + 0.5);
  r = r < 65536 ? 65536 : r;
  r = r > 1048576 ? 1048576 : r;
  return r >> 1;
}

inline int32_t ScalarPosition(double u) {
  return TruncateToInt32(u * 65536 + (u < 0 ? -0.5 : 0.5));
}

inline SampleCall ScalarCall(const ModelSample& s, const PixelBuffer* src) {
  const int32_t rx = ScalarRadius(s.fx), ry = ScalarRadius(s.fy);
  return {ScalarPosition(s.u),
          ScalarPosition(s.v),
          rx,
          ry,
          4 * TruncateToInt32((double(ry) * rx) * (1.0 / 65536)),
          src};
}

// ---- The vector implementation's conversions ---------------------------

inline double LimitFootprint(double f) {
  f = f > 1.0 ? f : 1.0;
  return f < 16.0 ? f : 16.0;
}

inline int32_t VectorRadius(double f) {
  return TruncateToInt32((65536 * LimitFootprint(f)) * 0.5 + 0.5);
}

inline int32_t VectorPosition(double u) {
  return TruncateToInt32(65536 * u + 0.5);
}

inline SampleCall VectorCall(const ModelSample& s, const PixelBuffer* src) {
  const double fx = LimitFootprint(s.fx), fy = LimitFootprint(s.fy);
  return {VectorPosition(s.u),
          VectorPosition(s.v),
          VectorRadius(s.fx),
          VectorRadius(s.fy),
          TruncateToInt32(((fy * fx) * 65536) + 0.5),
          src};
}

inline std::vector<SampleCall> ExpectedCalls(
    const std::vector<ModelColumn>& row, Kind kind, const PixelBuffer* src) {
  std::vector<SampleCall> calls;
  for (const ModelColumn& column : row) {
    if (column.sampled) {
      calls.push_back(kind == Kind::Vector ? VectorCall(column.sample, src)
                                           : ScalarCall(column.sample, src));
    }
  }
  return calls;
}

// Call numbers as the recording callback leaves them in the row.
inline std::vector<int> ExpectedNumbers(const std::vector<ModelColumn>& row) {
  std::vector<int> numbers;
  int next = 1;
  for (const ModelColumn& column : row) {
    numbers.push_back(column.sampled ? next++ : 0);
  }
  return numbers;
}

// Fixed-seed doubles from the raw generator bits, the same on every
// platform (the standard fixes mt19937_64, not the distributions).
struct Random {
  std::mt19937_64 bits;
  explicit Random(uint64_t seed) : bits(seed) {}
  double Unit() { return static_cast<double>(bits() >> 11) * 0x1p-53; }
  double In(double lo, double hi) { return lo + (hi - lo) * Unit(); }
  // In 64 bits: the span of [lo, hi] need not fit an int32.
  int32_t Int(int32_t lo, int32_t hi) {
    const auto span = static_cast<uint64_t>(int64_t{hi} - lo + 1);
    return static_cast<int32_t>(lo + static_cast<int64_t>(bits() % span));
  }
};

}  // namespace render_test
