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

constexpr double kDegrees = M_PI / 180.0;

struct Built {
  PlaneState state{};
  Matrix4 rotation{};
  double distanceOffset = -1.0;
};

// Builds as frame preparation does, with the layer as the source.
Built Build(Host& host) {
  Built b;
  const HostCallInput& in = host.in;
  const double hw =
      HalfLayerSize(in.layerWidth, in.downsampleXNum, in.downsampleXDen);
  const double hh =
      HalfLayerSize(in.layerHeight, in.downsampleYNum, in.downsampleYDen);
  const PixelBuffer* layer = host.Layer();
  const Controls controls = ReadControls(host.params);
  EXPECT_EQ(BuildPlaneState(&host.in, &controls, layer, hw, hh, host.out.width,
                            host.out.height, layer->width, layer->height,
                            &b.distanceOffset, &b.rotation, &b.state),
            0);
  return b;
}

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

TEST(BuildPlaneState, UntransformedLayerSitsAroundItsCentre) {
  Host host(200, 100);
  const Built b = Build(host);
  const PlaneState& s = b.state;
  EXPECT_EQ(s.halfWidth, 100.0);
  EXPECT_EQ(s.halfHeight, 50.0);
  EXPECT_EQ(s.centerX, 100.0);
  EXPECT_EQ(s.centerY, 50.0);
  EXPECT_EQ(s.srcWidth, 200.0);
  EXPECT_EQ(s.srcHeight, 100.0);
  EXPECT_EQ(s.outWidth, 200);
  EXPECT_EQ(s.outHeight, 100);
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
  EXPECT_EQ(b.distanceOffset, 0.0);
  EXPECT_EQ(s.originX, 0);
  EXPECT_EQ(s.originY, 0);
  EXPECT_EQ(s.specularOn, 0);
  EXPECT_EQ(s.source, host.Layer());
  EXPECT_EQ(s.effectRef, host.in.effectRef);
  EXPECT_EQ(s.sqrtFn, host.utilities.sqrtFn);
}

struct DistanceCase {
  double distance;
  double offset;
};

TEST(BuildPlaneState, DistanceMovesEveryCornerBackAlike) {
  const DistanceCase cases[] = {{50, 100}, {100, 200}, {-50, -100}};
  for (const auto& c : cases) {
    Host host(200, 100);
    host.Set(PARAM_DISTANCE, c.distance);
    const Built b = Build(host);
    EXPECT_EQ(b.distanceOffset, c.offset) << c.distance;
    for (const Point4& corner : b.state.corners) {
      EXPECT_EQ(corner.z, c.offset) << c.distance;
    }
  }
}

TEST(BuildPlaneState, SourceOriginMovesTheCentre) {
  Host host(200, 100);
  host.in.preEffectOriginX = 10;
  host.in.preEffectOriginY = 5;
  host.Layer()->width = 220;
  host.Layer()->height = 110;
  const Built b = Build(host);
  EXPECT_EQ(b.state.centerX, 110.0);
  EXPECT_EQ(b.state.centerY, 55.0);
  EXPECT_EQ(b.state.srcWidth, 220.0);
  EXPECT_EQ(b.state.srcHeight, 110.0);
  ExpectCorner(b.state.corners[0], -110, -55, 0);
  ExpectCorner(b.state.corners[1], 110, -55, 0);
  ExpectCorner(b.state.corners[2], 110, 55, 0);
  ExpectCorner(b.state.corners[3], -110, 55, 0);
  EXPECT_EQ(b.state.eye.x, 110.0);
  EXPECT_EQ(b.state.eye.y, 55.0);
  EXPECT_EQ(b.state.eye.z, -200.0);
}

TEST(BuildPlaneState, HalfResolutionHalvesTheSizesAndTheEyeDistance) {
  Host host(200, 100);
  host.in.downsampleXDen = 2;
  host.in.downsampleYDen = 2;
  const Built b = Build(host);
  EXPECT_EQ(b.state.halfWidth, 50.0);
  EXPECT_EQ(b.state.halfHeight, 25.0);
  EXPECT_EQ(b.state.eye.z, -100.0);
}

TEST(BuildPlaneState, SwivelBringsTheRightEdgeForward) {
  Host host(200, 100);
  host.Set(PARAM_SWIVEL, 30);
  const Built b = Build(host);
  const double s = 30.0 * kDegrees;
  ExpectCorner(b.state.corners[1], 100 * std::cos(s), -50, -100 * std::sin(s));
  EXPECT_NEAR(b.state.corners[1].x, 86.60254, 1e-5);
  EXPECT_NEAR(b.state.corners[1].z, -50.0, 1e-12);
}

TEST(BuildPlaneState, TiltMovesTheBottomEdgeAway) {
  Host host(200, 100);
  host.Set(PARAM_TILT, 30);
  const Built b = Build(host);
  const double t = 30.0 * kDegrees;
  ExpectCorner(b.state.corners[3], -100, 50 * std::cos(t), 50 * std::sin(t));
}

TEST(BuildPlaneState, CombinedRotationTiltsFirstThenSwivels) {
  Host host(200, 100);
  host.Set(PARAM_SWIVEL, 30);
  host.Set(PARAM_TILT, 30);
  host.Set(PARAM_DISTANCE, 50);
  const Built b = Build(host);

  const double s = 30.0 * kDegrees;
  const double t = 30.0 * kDegrees;
  const double cs = std::cos(s), ss = std::sin(s);
  const double ct = std::cos(t), st = std::sin(t);
  const double rows[16] = {cs,      0,   -ss,     0, st * ss, ct, st * cs, 0,
                           ct * ss, -st, ct * cs, 0, 0,       0,  0,       1};
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(b.rotation.m[i], rows[i]) << "entry " << i;
  }
  const double xy[4][2] = {{-100, -50}, {100, -50}, {100, 50}, {-100, 50}};
  for (int i = 0; i < 4; ++i) {
    const double x = xy[i][0], y = xy[i][1];
    ExpectCorner(b.state.corners[i], x * cs + y * (st * ss), y * ct,
                 (-x * ss + y * (st * cs)) + 100.0);
  }
  EXPECT_EQ(b.state.normal.x, ct * ss);
  EXPECT_EQ(b.state.normal.y, -st);
  EXPECT_EQ(b.state.normal.z, ct * cs);
}

TEST(BuildPlaneState, AngleIsTheDegreeValueTimesOneRadianPerDegree) {
  // At 89 degrees, 89 * (pi / 180) and (89 * pi) / 180 differ in the last
  // bit; the turn must use the first.
  const double expected = (Fixed(89) * (1.0 / 65536.0)) * (M_PI / 180.0);
  ASSERT_NE(expected, (89.0 * M_PI) / 180.0);
  for (const int index : {PARAM_SWIVEL, PARAM_TILT}) {
    Host host(200, 100);
    host.Set(index, 89);
    Build(host);
    bool seen = false;
    for (const double a : host.sinArguments) seen |= a == expected;
    EXPECT_TRUE(seen) << "parameter " << index;
    for (const double a : host.sinArguments) {
      EXPECT_TRUE(a == expected || a == 0.0) << a;
    }
  }
}

TEST(BuildPlaneState, AnyNonZeroSpecularValueTurnsTheHighlightOn) {
  const struct {
    int32_t value;
    uint8_t on;
  } cases[] = {{0, 0}, {1, 1}, {-1, 1}, {65536, 1}, {INT32_MIN, 1}};
  for (const auto& c : cases) {
    Host host(200, 100);
    host.records[PARAM_SPECULAR].value = c.value;
    EXPECT_EQ(Build(host).state.specularOn, c.on) << c.value;
  }
}

TEST(BuildPlaneState, LeavesTheLaterFieldsAloneAndNeedsNoOffsetSlot) {
  Host host(200, 100);
  host.Set(PARAM_SWIVEL, 20);
  host.Set(PARAM_DISTANCE, 10);

  PlaneState withSlot;
  PlaneState withoutSlot;
  std::memset(&withSlot, 0x5A, sizeof(withSlot));
  std::memset(&withoutSlot, 0x5A, sizeof(withoutSlot));
  Matrix4 rotationA, rotationB;
  double offset = 0;
  const Controls controls = ReadControls(host.params);
  BuildPlaneState(&host.in, &controls, host.Layer(), 100, 50, 200, 100, 200,
                  100, &offset, &rotationA, &withSlot);
  BuildPlaneState(&host.in, &controls, host.Layer(), 100, 50, 200, 100, 200,
                  100, nullptr, &rotationB, &withoutSlot);
  EXPECT_EQ(std::memcmp(&withSlot, &withoutSlot, sizeof(PlaneState)), 0);
  EXPECT_EQ(std::memcmp(&rotationA, &rotationB, sizeof(Matrix4)), 0);
  EXPECT_EQ(offset, 20.0);

  PlaneState untouched;
  std::memset(&untouched, 0x5A, sizeof(untouched));
  EXPECT_EQ(std::memcmp(&withSlot.screenToCard, &untouched.screenToCard,
                        sizeof(Homography3)),
            0);
  EXPECT_EQ(
      std::memcmp(&withSlot.clipLeft, &untouched.clipLeft, 4 * sizeof(double)),
      0);
  EXPECT_EQ(std::memcmp(&withSlot.edgeU, &untouched.edgeU, sizeof(Vec3)), 0);
  EXPECT_EQ(std::memcmp(&withSlot.edgeV, &untouched.edgeV, sizeof(Vec3)), 0);
  EXPECT_EQ(
      std::memcmp(&withSlot.sampleFn, &untouched.sampleFn, sizeof(SampleFn)),
      0);
}

}  // namespace
