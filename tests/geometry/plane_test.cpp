// Plane construction: sizes and centre, the corners turned by Tilt then
// Swivel and pushed back by Distance to Image, eye, normal and light.
#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "entry/entry.h"
#include "geometry/geometry.h"
#include "params/params.h"
#include "tests/support/fake_host.h"

namespace {

using fake::Fixed;
using fake::Host;

// Expected angles are formed as degrees times this already rounded quotient, so the exact
// comparisons below see the same last bit as the code under test.
constexpr double kDegrees = M_PI / 180.0;

// Builds as frame preparation does, with the layer as the source.
Plane Build(Host& host) {
  // The source size comes from the layer's buffer, apart from the layer size in the call record,
  // so a test can make the two differ.
  const PixelBuffer* layer = host.Layer();
  const Controls controls = ReadControls(host.params);
  return BuildPlane(&host.in, &controls, layer->width, layer->height);
}

// Compares without tolerance, so callers must write their expected values with the same order of
// operations as the code; a reordered sum can fail by one bit. Zeros of either sign count as
// equal.
void ExpectCorner(const Point4& c, double x, double y, double z) {
  EXPECT_EQ(c.x, x);
  EXPECT_EQ(c.y, y);
  EXPECT_EQ(c.z, z);
  EXPECT_EQ(c.w, 1.0);
}

struct HalfSizeCase {
  int32_t size;
  int32_t num;
  uint32_t den;
  double expected;
};

TEST(HalfLayerSize, ScalesHalfTheSizeByTheDownsampleFactor) {
  // The odd size shows that halving happens in floating point: 101 * 0.5 * 1 / 2 is 25.25, where
  // integer halving would give 25. In the last row the product passes 32 bits and is rounded as a
  // double, so the expected value fixes the order: half, times numerator, then divided by
  // denominator.
  const HalfSizeCase cases[] = {
      {200, 1, 1, 100.0},
      {200, 1, 2, 50.0},
      {101, 1, 2, 25.25},
      {200, -1, 2, -50.0},
      // The denominator is unsigned: 2^31 is not a negative number.
      {200, 1, 0x80000000u, 100.0 / 2147483648.0},
      {INT32_MAX, INT32_MAX, 3u,
       ((INT32_MAX * 0.5) * static_cast<double>(INT32_MAX)) / 3.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HalfLayerSize(c.size, c.num, c.den), c.expected)
        << c.size << " " << c.num << "/" << c.den;
  }
}

TEST(BuildPlane, UntransformedLayerSitsAroundItsCentre) {
  Host host(200, 100);
  const Plane s = Build(host);
  // The source origin is (0, 0): the centre is the half size.
  EXPECT_EQ(s.centerX, 100.0);
  EXPECT_EQ(s.centerY, 50.0);
  EXPECT_EQ(s.srcWidth, 200.0);
  EXPECT_EQ(s.srcHeight, 100.0);
  // Corners are relative to the centre and run top left, top right, bottom right, bottom left,
  // with y growing downwards.
  ExpectCorner(s.corners[0], -100, -50, 0);
  ExpectCorner(s.corners[1], 100, -50, 0);
  ExpectCorner(s.corners[2], 100, 50, 0);
  ExpectCorner(s.corners[3], -100, 50, 0);
  EXPECT_EQ(s.eye.x, 100.0);
  EXPECT_EQ(s.eye.y, 50.0);
  EXPECT_EQ(s.eye.z, -200.0);
  EXPECT_EQ(s.normal.x, 0.0);
  EXPECT_EQ(s.normal.y, 0.0);
  EXPECT_EQ(s.normal.z, 1.0);
  EXPECT_EQ(s.light.x, -100.0);
  EXPECT_EQ(s.light.y, -100.0);
  EXPECT_EQ(s.light.z, -100.0);
  EXPECT_EQ(s.distanceOffset, 0.0);
  // Entries 0, 5, 10 and 15 are the diagonal of the 4 x 4 matrix.
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(s.rotation.m[i], i % 5 == 0 ? 1.0 : 0.0) << "entry " << i;
  }
  EXPECT_EQ(s.sqrtFn, host.utilities.sqrtFn);
}

struct DistanceCase {
  double distance;
  double offset;
};

TEST(BuildPlane, DistanceMovesEveryCornerBackAlike) {
  // The offset is twice the parameter here, and a negative one moves the card towards the eye at z
  // = -200.
  const DistanceCase cases[] = {{50, 100}, {100, 200}, {-50, -100}};
  for (const auto& c : cases) {
    Host host(200, 100);
    host.Set(PARAM_DISTANCE, c.distance);
    const Plane b = Build(host);
    EXPECT_EQ(b.distanceOffset, c.offset) << c.distance;
    for (const Point4& corner : b.corners) {
      EXPECT_EQ(corner.z, c.offset) << c.distance;
    }
  }
}

TEST(BuildPlane, SourceOriginMovesTheCentre) {
  Host host(200, 100);
  // The origin is added to half the layer size: 100 + 10 = 110 and 50 + 5 = 55. The corners follow
  // the larger 220 x 110 buffer, while the eye distance stays at 200, so it does not depend on the
  // buffer.
  host.in.preEffectOriginX = 10;
  host.in.preEffectOriginY = 5;
  host.Layer()->width = 220;
  host.Layer()->height = 110;
  const Plane b = Build(host);
  EXPECT_EQ(b.centerX, 110.0);
  EXPECT_EQ(b.centerY, 55.0);
  EXPECT_EQ(b.srcWidth, 220.0);
  EXPECT_EQ(b.srcHeight, 110.0);
  ExpectCorner(b.corners[0], -110, -55, 0);
  ExpectCorner(b.corners[1], 110, -55, 0);
  ExpectCorner(b.corners[2], 110, 55, 0);
  ExpectCorner(b.corners[3], -110, 55, 0);
  EXPECT_EQ(b.eye.x, 110.0);
  EXPECT_EQ(b.eye.y, 55.0);
  EXPECT_EQ(b.eye.z, -200.0);
}

TEST(BuildPlane, HalfResolutionHalvesTheSizesAndTheEyeDistance) {
  Host host(200, 100);
  host.in.downsampleXDen = 2;
  host.in.downsampleYDen = 2;
  const Plane b = Build(host);
  // The source origin is (0, 0): the centre is the half size.
  EXPECT_EQ(b.centerX, 50.0);
  EXPECT_EQ(b.centerY, 25.0);
  EXPECT_EQ(b.eye.z, -100.0);
}

TEST(BuildPlane, SwivelBringsTheRightEdgeForward) {
  Host host(200, 100);
  host.Set(PARAM_SWIVEL, 30);
  const Plane b = Build(host);
  const double s = 30.0 * kDegrees;
  // Negative z is towards the eye: the corner at x = 100 gets z = -100 * sin(30 degrees) = -50.
  ExpectCorner(b.corners[1], 100 * std::cos(s), -50, -100 * std::sin(s));
  EXPECT_NEAR(b.corners[1].x, 86.60254, 1e-5);
  EXPECT_NEAR(b.corners[1].z, -50.0, 1e-12);
}

TEST(BuildPlane, TiltMovesTheBottomEdgeAway) {
  Host host(200, 100);
  host.Set(PARAM_TILT, 30);
  const Plane b = Build(host);
  const double t = 30.0 * kDegrees;
  ExpectCorner(b.corners[3], -100, 50 * std::cos(t), 50 * std::sin(t));
}

TEST(BuildPlane, CombinedRotationTiltsFirstThenSwivels) {
  Host host(200, 100);
  host.Set(PARAM_SWIVEL, 30);
  host.Set(PARAM_TILT, 30);
  host.Set(PARAM_DISTANCE, 50);
  const Plane b = Build(host);

  const double s = 30.0 * kDegrees;
  const double t = 30.0 * kDegrees;
  const double cs = std::cos(s), ss = std::sin(s);
  const double ct = std::cos(t), st = std::sin(t);
  // Corners are multiplied as row vectors, so each row is where an axis ends up. Entry 1 is zero
  // because tilting first leaves x out of the final y; swivelling first would mix it in.
  const double rows[16] = {cs,      0,   -ss,     0, st * ss, ct, st * cs, 0,
                           ct * ss, -st, ct * cs, 0, 0,       0,  0,       1};
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(b.rotation.m[i], rows[i]) << "entry " << i;
  }
  const double xy[4][2] = {{-100, -50}, {100, -50}, {100, 50}, {-100, 50}};
  for (int i = 0; i < 4; ++i) {
    const double x = xy[i][0], y = xy[i][1];
    // The grouping mirrors the matrix product for exact equality. The 100.0 is the offset for
    // distance 50, added after the rotation.
    ExpectCorner(b.corners[i], x * cs + y * (st * ss), y * ct,
                 (-x * ss + y * (st * cs)) + 100.0);
  }
  // The normal is the matrix's third row, the turned z axis, without the distance offset.
  EXPECT_EQ(b.normal.x, ct * ss);
  EXPECT_EQ(b.normal.y, -st);
  EXPECT_EQ(b.normal.z, ct * cs);
}

TEST(BuildPlane, AngleIsTheDegreeValueTimesOneRadianPerDegree) {
  // At 89 degrees, 89 * (pi / 180) and (89 * pi) / 180 differ in the last
  // bit; the turn must use the first.
  const double expected = (Fixed(89) * (1.0 / 65536.0)) * (M_PI / 180.0);
  // If both formulas rounded alike, this test could not tell them apart.
  ASSERT_NE(expected, (89.0 * M_PI) / 180.0);
  for (const int index : {PARAM_SWIVEL, PARAM_TILT}) {
    Host host(200, 100);
    host.Set(index, 89);
    Build(host);
    bool seen = false;
    for (const double a : host.sinArguments) seen |= a == expected;
    EXPECT_TRUE(seen) << "parameter " << index;
    // The angle left at zero may also reach the sine, so 0 is accepted, but a differently rounded
    // angle is not.
    for (const double a : host.sinArguments) {
      EXPECT_TRUE(a == expected || a == 0.0) << a;
    }
  }
}

TEST(BuildPlane, DependsOnItsInputsAlone) {
  Host host(200, 100);
  host.Set(PARAM_SWIVEL, 20);
  host.Set(PARAM_DISTANCE, 10);
  const Plane first = Build(host);
  const Plane second = Build(host);
  // Doubles and a pointer only: no padding, so the bytes are the record.
  static_assert(sizeof(Plane) % sizeof(double) == 0);
  // Comparing bytes is stricter than comparing values, since it also tells 0.0 from -0.0.
  EXPECT_EQ(std::memcmp(&first, &second, sizeof(Plane)), 0);
  EXPECT_EQ(first.distanceOffset, 20.0);
}

}  // namespace
