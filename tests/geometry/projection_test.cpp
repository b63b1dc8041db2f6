// Perspective projection of the corners, the clip box and the mapping from
// output pixels back onto the card.
#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "entry/entry.h"
#include "geometry/geometry.h"
#include "params/params.h"
#include "tests/support/fake_host.h"

namespace {

using fake::Host;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Projected {
  Plane plane{};
  Projection projection{};
};

// The 200 x 100 layer built and projected with the given values and origin.
Projected Project(double swivel, double tilt, double distance,
                  int16_t originX = 0, int16_t originY = 0) {
  Host host(200, 100);
  host.Set(PARAM_SWIVEL, swivel);
  host.Set(PARAM_TILT, tilt);
  host.Set(PARAM_DISTANCE, distance);
  Projected p;
  const Controls controls = ReadControls(host.params);
  p.plane = BuildPlane(&host.in, &controls, 200, 100);
  p.projection =
      ProjectPlane(&host.in, &p.plane, ScreenOrigin{originX, originY});
  return p;
}

// (u, v) on the card for a screen position.
void MapToCard(const Homography3& h, double x, double y, double* u, double* v) {
  const double p = (x * h.m[0] + y * h.m[3]) + h.m[6];
  const double q = (x * h.m[1] + y * h.m[4]) + h.m[7];
  const double r = (x * h.m[2] + y * h.m[5]) + h.m[8];
  *u = p / r;
  *v = q / r;
}

void ExpectCornersOnTheUnitSquare(const Homography3& h, const double quad[8],
                                  double tolerance = 1e-9) {
  const double square[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 4; ++i) {
    double u, v;
    MapToCard(h, quad[2 * i], quad[2 * i + 1], &u, &v);
    EXPECT_NEAR(u, square[i][0], tolerance) << "corner " << i;
    EXPECT_NEAR(v, square[i][1], tolerance) << "corner " << i;
  }
}

struct ClipCase {
  const char* name;
  double swivel, tilt, distance;
  double quad[8];  // to 1e-3 pixels
  double left, right, top, bottom;
};

TEST(ProjectPlane, QuadsAndClipBoxesOfTheLayer) {
  const ClipCase cases[] = {
      {"flat", 0, 0, 0, {0, 0, 200, 0, 200, 100, 0, 100}, 0, 200, 0, 100},
      {"distance 100",
       0,
       0,
       100,
       {50, 25, 150, 25, 150, 75, 50, 75},
       50,
       150,
       25,
       75},
      {"swivel 30",
       30,
       0,
       0,
       {30.718, 10, 215.470, -16.667, 215.470, 116.667, 30.718, 90},
       30,
       216,
       -17,
       117},
      {"tilt 30",
       0,
       30,
       0,
       {-14.286, 0.513, 214.286, 0.513, 188.889, 88.490, 11.111, 88.490},
       -15,
       215,
       0,
       89},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Projected p = Project(c.swivel, c.tilt, c.distance);
    EXPECT_EQ(p.projection.clipLeft, c.left);
    EXPECT_EQ(p.projection.clipRight, c.right);
    EXPECT_EQ(p.projection.clipTop, c.top);
    EXPECT_EQ(p.projection.clipBottom, c.bottom);
    // The listed corners, good to 1e-3 pixels, land on the square's
    // corners to within what 1e-3 of the card's 200 x 100 pixels gives.
    ExpectCornersOnTheUnitSquare(p.projection.screenToCard, c.quad, 2e-5);
  }
}

TEST(ProjectPlane, FlatLayerMapsPixelsByScalingAlone) {
  const Projected p = Project(0, 0, 0);
  const double expected[9] = {0.005, 0, 0, 0, 0.01, 0, 0, 0, 1};
  for (int k = 0; k < 9; ++k) {
    EXPECT_EQ(p.projection.screenToCard.m[k], expected[k]) << "entry " << k;
  }
}

TEST(ProjectPlane, CornersNearOrBehindTheEyeAreCappedAtOneHundredTimes) {
  Host host(200, 100);
  Plane s{};
  s.eye = Vec3{100, 50, -200};
  s.centerX = 100;
  s.centerY = 50;
  // k = z / 200 + 1: 0.005, 0.01 exactly at the floor, 0 at the eye, and
  // negative behind it.
  const double zs[4] = {-199, -198, -200, -300};
  const double xs[4] = {-2, 2, 3, -4};
  for (int i = 0; i < 4; ++i) {
    s.corners[i] = Point4{xs[i], xs[i] * 0.5, zs[i], 1};
  }
  const Projection p = ProjectPlane(&host.in, &s, ScreenOrigin{0, 0});
  // Only the clip box shows the projected corners directly.
  EXPECT_EQ(p.clipLeft, std::floor(-4 / 0.01 + 100));
  EXPECT_EQ(p.clipRight, std::ceil(3 / 0.01 + 100));
  EXPECT_EQ(p.clipTop, std::floor(-2 / 0.01 + 50));
  EXPECT_EQ(p.clipBottom, std::ceil(1.5 / 0.01 + 50));
}

TEST(ProjectPlane, OriginShiftsQuadAndClipBoxButNotTheCardPoints) {
  const Projected plain = Project(30, -20, 25);
  const Projected shifted = Project(30, -20, 25, 7, -3);
  EXPECT_EQ(shifted.projection.clipLeft, plain.projection.clipLeft + 7);
  EXPECT_EQ(shifted.projection.clipRight, plain.projection.clipRight + 7);
  EXPECT_EQ(shifted.projection.clipTop, plain.projection.clipTop - 3);
  EXPECT_EQ(shifted.projection.clipBottom, plain.projection.clipBottom - 3);
  for (const double x : {40.0, 100.0, 171.5}) {
    for (const double y : {-5.0, 50.0, 99.0}) {
      double u0, v0, u1, v1;
      MapToCard(plain.projection.screenToCard, x, y, &u0, &v0);
      MapToCard(shifted.projection.screenToCard, x + 7, y - 3, &u1, &v1);
      EXPECT_NEAR(u1, u0, 1e-12);
      EXPECT_NEAR(v1, v0, 1e-12);
    }
  }
}

TEST(ProjectPlane, NanCornerNeverReplacesABound) {
  Host host(200, 100);
  Plane s{};
  s.eye = Vec3{0, 0, -100};
  s.corners[0] = Point4{1.5, 2.5, 0, 1};
  s.corners[1] = Point4{kNaN, kNaN, 0, 1};
  s.corners[2] = Point4{10.25, 20.75, 0, 1};
  s.corners[3] = Point4{-3.5, 8, 0, 1};
  const Projection p = ProjectPlane(&host.in, &s, ScreenOrigin{0, 0});
  EXPECT_EQ(p.clipLeft, -4.0);
  EXPECT_EQ(p.clipRight, 11.0);
  EXPECT_EQ(p.clipTop, 2.0);
  EXPECT_EQ(p.clipBottom, 21.0);
}

TEST(ProjectPlane, DegenerateCardKeepsTheZeroMappingAndStillClips) {
  Host host(200, 100);
  Plane s{};
  s.eye = Vec3{0, 0, -100};
  for (Point4& c : s.corners) c = Point4{4.5, 4.5, 0, 1};
  const Projection p = ProjectPlane(&host.in, &s, ScreenOrigin{0, 0});
  for (const double e : p.screenToCard.m) EXPECT_EQ(e, 0.0);
  EXPECT_EQ(p.clipLeft, 4.0);
  EXPECT_EQ(p.clipRight, 5.0);
}

TEST(QuadToSquareMapping, TakesTheCornersToTheUnitSquare) {
  const double quads[][8] = {
      {0, 0, 200, 0, 200, 100, 0, 100},          // rectangle
      {10, 20, 110, 30, 120, 90, 0, 70},         // parallelogram-ish
      {30.5, 10, 215, -16, 215, 116, 30.5, 90},  // trapezoid
      {-50, -40, 250, -10, 160, 140, -20, 60},   // general quad
  };
  for (const auto& q : quads) {
    Homography3 h;
    ASSERT_TRUE(QuadToSquareMapping(q, &h));
    EXPECT_EQ(h.m[8], 1.0);
    ExpectCornersOnTheUnitSquare(h, q);
  }
}

TEST(QuadToSquareMapping, DegenerateQuadsLeaveTheOutputAlone) {
  const double quads[][8] = {
      {5, 5, 5, 5, 5, 5, 5, 5},
      {0, 0, kNaN, 0, 10, 10, 0, 10},
  };
  for (const auto& q : quads) {
    Homography3 h;
    for (double& e : h.m) e = 42.0;
    EXPECT_FALSE(QuadToSquareMapping(q, &h));
    for (const double e : h.m) EXPECT_EQ(e, 42.0);
  }
}

TEST(QuadToSquareMapping, CollinearCornersStillGiveAMapping) {
  // Corners 1, 2 and 3 on one line: the zero determinant is replaced and
  // the construction goes on to a finite mapping that keeps corner 0 at the
  // card's origin.
  const double q[8] = {0, 10, 10, 0, 20, 0, 30, 0};
  Homography3 h;
  ASSERT_TRUE(QuadToSquareMapping(q, &h));
  for (const double e : h.m) EXPECT_TRUE(std::isfinite(e));
  EXPECT_EQ(h.m[8], 1.0);
  double u, v;
  MapToCard(h, q[0], q[1], &u, &v);
  EXPECT_EQ(u, 0.0);
  EXPECT_EQ(v, 0.0);
}

TEST(QuadToSquareMapping, NegligibleEntriesBecomeZeroOthersKeepTheirSign) {
  const double q[8] = {0, 0, 200, 0, 200, 100, 0, 100};
  Homography3 h;
  ASSERT_TRUE(QuadToSquareMapping(q, &h));
  for (int k : {1, 2, 3, 5, 6, 7}) {
    EXPECT_EQ(h.m[k], 0.0);
    EXPECT_FALSE(std::signbit(h.m[k])) << "entry " << k;
  }
}

TEST(QuadToSquareMapping, OriginOnTheVanishingLineStillMapsTheCard) {
  // The sides meet at (15, 0), the top and bottom edges are horizontal: the
  // vanishing line is y = 0, through the frame's origin, so the adjugate's
  // last entry is exactly 0.
  const double q[8] = {10, 5, 20, 5, 30, 15, 0, 15};
  Homography3 h;
  ASSERT_TRUE(QuadToSquareMapping(q, &h));
  for (const double e : h.m) EXPECT_TRUE(std::isfinite(e));
  EXPECT_EQ(h.m[8], 0.0);
  // Normalised by the largest entry, the adjugate's -50 at (2, 0).
  EXPECT_EQ(h.m[6], 1.0);
  ExpectCornersOnTheUnitSquare(h, q);
  // The diagonals cross at (15, 7.5): the card's centre.
  double u, v;
  MapToCard(h, 15, 7.5, &u, &v);
  EXPECT_NEAR(u, 0.5, 1e-12);
  EXPECT_NEAR(v, 0.5, 1e-12);
}

// The mapping evaluated term by term as written down, one rounding per
// operation: what the samplers' bit-exact output rests on.
Homography3 ReferenceMapping(const double q[8]) {
  const double dx1 = q[2] - q[4], dx2 = q[6] - q[4];
  const double dy1 = q[3] - q[5], dy2 = q[7] - q[5];
  const double sx = ((q[0] - q[2]) + q[4]) - q[6];
  const double sy = ((q[1] - q[3]) + q[5]) - q[7];
  double den = dy2 * dx1 - dy1 * dx2;
  if (den == 0) den = 0.0001;
  const double g = (dy2 * sx - sy * dx2) / den;
  const double h = (sy * dx1 - dy1 * sx) / den;
  const double a = (q[2] - q[0]) + g * q[2], d = (q[3] - q[1]) + g * q[3];
  const double b = (q[6] - q[0]) + h * q[6], e = (q[7] - q[1]) + h * q[7];
  const double c = q[0], f = q[1];
  const double adj[9] = {e - h * f,     g * f - d,     h * d - g * e,
                         h * c - b,     a - g * c,     g * b - h * a,
                         b * f - e * c, d * c - a * f, a * e - b * d};
  Homography3 out;
  for (int k = 0; k < 9; ++k) {
    out.m[k] = adj[k] / adj[8];
    if (std::fabs(out.m[k]) <= 1e-12) out.m[k] = 0;
  }
  return out;
}

void ExpectSameMapping(const Homography3& expected, const Homography3& actual) {
  for (int k = 0; k < 9; ++k) {
    EXPECT_EQ(std::memcmp(&expected.m[k], &actual.m[k], sizeof(double)), 0)
        << "entry " << k << ": " << expected.m[k] << " vs " << actual.m[k];
  }
}

struct ViewCase {
  double swivel, tilt, distance;
  int16_t originX, originY;
};

TEST(ProjectPlane, MappingIsTheTermByTermEvaluationToTheBit) {
  const ViewCase cases[] = {
      {30, 0, 0, 0, 0},          {0, 30, 0, 0, 0},       {30, 30, 50, 0, 0},
      {30, 30, 100, 0, 0},       {-47.5, 12, -20, 0, 0}, {30, 30, 50, 29, -18},
      {160, -75, 10, -300, 250},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.swivel << " " << c.tilt << " " << c.distance << " at "
                 << c.originX << ", " << c.originY);
    const Projected p =
        Project(c.swivel, c.tilt, c.distance, c.originX, c.originY);
    const Plane& s = p.plane;
    double quad[8];
    for (int i = 0; i < 4; ++i) {
      double k = s.corners[i].z / -s.eye.z + 1;
      if (0.01 > k) k = 0.01;
      quad[2 * i] = (s.corners[i].x / k + s.centerX) + c.originX;
      quad[2 * i + 1] = (s.corners[i].y / k + s.centerY) + c.originY;
    }
    ExpectSameMapping(ReferenceMapping(quad), p.projection.screenToCard);
    EXPECT_EQ(p.projection.screenToCard.m[8], 1.0);
  }
}

TEST(QuadToSquareMapping, OriginJustOffTheVanishingLineKeepsTheLastEntryOne) {
  // The quad of the vanishing-line case lowered by a little: the last entry
  // is small but not zero, and the ordinary scaling applies unchanged.
  const double lowered[][8] = {
      {10, 5.5, 20, 5.5, 30, 15.5, 0, 15.5},
      {10, 5 + 1.0 / 1024, 20, 5 + 1.0 / 1024, 30, 15 + 1.0 / 1024, 0,
       15 + 1.0 / 1024},
  };
  for (const auto& q : lowered) {
    Homography3 h;
    ASSERT_TRUE(QuadToSquareMapping(q, &h));
    ExpectSameMapping(ReferenceMapping(q), h);
    EXPECT_EQ(h.m[8], 1.0);
    ExpectCornersOnTheUnitSquare(h, q);
  }
}

TEST(QuadToSquareMapping, LastEntryTooSmallToDivideByFallsBackToTheLargest) {
  // A card one smallest subnormal wide: the last entry is that width, and 1
  // divided by it overflows. Scaled by its largest entry instead, the mapping
  // stays finite.
  const double tiny = std::numeric_limits<double>::denorm_min();
  const double q[8] = {0, 0, tiny, 0, tiny, 1, 0, 1};
  Homography3 h;
  ASSERT_TRUE(QuadToSquareMapping(q, &h));
  for (const double e : h.m) EXPECT_TRUE(std::isfinite(e));
  EXPECT_EQ(h.m[0], 1.0);
}

}  // namespace
