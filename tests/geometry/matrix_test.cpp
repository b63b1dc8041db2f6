// The matrix and vector kit: identity, products in their summation order,
// point transforms, the perpendicular and the axis rotation.
#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "geometry/geometry.h"

namespace {

// NaN compares unequal even to itself, so an entry that a function leaves unwritten, or wrongly
// reads into a sum, fails the exact comparisons.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double Sqrt(double v) { return std::sqrt(v); }
double Sin(double v) { return std::sin(v); }
double Cos(double v) { return std::cos(v); }

Matrix4 Filled(double value) {
  Matrix4 m;
  for (double& e : m.m) e = value;
  return m;
}

// Steps of 0.5 make the sixteen entries distinct and exact in binary, so a mixed-up index changes
// a product instead of hiding in rounding. Counting(-3.0) runs from -3.0 to 4.5.
Matrix4 Counting(double start) {
  Matrix4 m;
  for (int i = 0; i < 16; ++i) m.m[i] = start + i * 0.5;
  return m;
}

// Compares without tolerance. 0.0 and -0.0 count as equal, while a NaN on either side fails.
void ExpectSameMatrix(const Matrix4& expected, const Matrix4& actual) {
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(expected.m[i], actual.m[i]) << "entry " << i;
  }
}

TEST(SetIdentity, WritesEverySixteenEntries) {
  Matrix4 m = Filled(kNaN);
  SetIdentity(&m);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      EXPECT_EQ(m.m[4 * r + c], r == c ? 1.0 : 0.0) << r << "," << c;
    }
  }
}

TEST(MultiplyMatrices, SumsEachEntryFromTheFirstTermToTheLast) {
  // ((1e16 + 1) - 1e16) + 1 is 1; any other order loses or keeps both ones.
  Matrix4 a = Filled(0.0);
  // Doubles near 1e16 are 2 apart, so 1e16 + 1 rounds back to 1e16 and the first one is lost; only
  // the one added after the cancellation survives. With b all ones, the terms are row 0 of a
  // itself.
  a.m[0] = 1e16;
  a.m[1] = 1.0;
  a.m[2] = -1e16;
  a.m[3] = 1.0;
  Matrix4 b = Filled(1.0);
  Matrix4 out;
  MultiplyMatrices(&out, &a, &b);
  EXPECT_EQ(out.m[0], 1.0);
  EXPECT_EQ(out.m[4], 0.0);
}

TEST(MultiplyMatrices, OutputMayBeEitherOperand) {
  const Matrix4 a = Counting(-3.0);
  const Matrix4 b = Counting(0.25);
  Matrix4 separate;
  MultiplyMatrices(&separate, &a, &b);
  // Entry 6 is row 1 of a times column 2 of b: -1 * 1.25 - 0.5 * 3.25 + 0 * 5.25 + 0.5 * 7.25 =
  // 0.75. Swapped operands would give 17, so this pins which matrix supplies the rows.
  EXPECT_EQ(separate.m[4 * 1 + 2],
            ((a.m[4] * b.m[2] + a.m[5] * b.m[6]) + a.m[6] * b.m[10]) +
                a.m[7] * b.m[14]);

  Matrix4 intoA = a;
  // An entry stored before its row has been fully used would feed into the later sums of that row,
  // so the aliased result must equal the separate one.
  MultiplyMatrices(&intoA, &intoA, &b);
  ExpectSameMatrix(separate, intoA);

  Matrix4 intoB = b;
  MultiplyMatrices(&intoB, &a, &intoB);
  ExpectSameMatrix(separate, intoB);
}

TEST(TransformPoint, RowThreeTranslatesAndColumnThreeIsIgnored) {
  Matrix4 m;
  SetIdentity(&m);
  m.m[12] = 10.0;
  m.m[13] = -20.0;
  m.m[14] = 0.5;
  // Entry 15 is overwritten too. One read of column 3 would turn a coordinate into NaN.
  for (int r = 0; r < 4; ++r) m.m[4 * r + 3] = kNaN;

  const Vec3 v{1.0, 2.0, 3.0};
  Vec3 moved;
  TransformPoint(&moved, &v, &m);
  EXPECT_EQ(moved.x, 11.0);
  EXPECT_EQ(moved.y, -18.0);
  EXPECT_EQ(moved.z, 3.5);
}

TEST(TransformPoint, InPlaceReadsAllCoordinatesFirstAndKeepsW) {
  // A matrix that swaps x and y and doubles z: an early write would show.
  Matrix4 m = Filled(0.0);
  // Entry 4 * r + c carries input coordinate r into output coordinate c. If x were stored as -4
  // before y was computed, y would come out as -4 instead of 3.
  m.m[4 * 0 + 1] = 1.0;
  m.m[4 * 1 + 0] = 1.0;
  m.m[4 * 2 + 2] = 2.0;
  m.m[4 * 3 + 3] = 1.0;

  Point4 p{3.0, -4.0, 5.0, 1.0};
  TransformPoint(&p, &p, &m);
  EXPECT_EQ(p.x, -4.0);
  EXPECT_EQ(p.y, 3.0);
  EXPECT_EQ(p.z, 10.0);
  EXPECT_EQ(p.w, 1.0);

  Vec3 v{3.0, -4.0, 5.0};
  TransformPoint(&v, &v, &m);
  EXPECT_EQ(v.x, -4.0);
  EXPECT_EQ(v.y, 3.0);
  EXPECT_EQ(v.z, 10.0);
}

TEST(TransformPoint, SumsInTheOrderXYZThenTranslation) {
  Matrix4 m = Filled(0.0);
  // With v all ones, column 0 supplies the terms 1e16, 1, -1e16 and 1. Adding the translation
  // first would absorb both ones and give 0.
  m.m[4 * 0 + 0] = 1e16;
  m.m[4 * 1 + 0] = 1.0;
  m.m[4 * 2 + 0] = -1e16;
  m.m[4 * 3 + 0] = 1.0;
  const Vec3 v{1.0, 1.0, 1.0};
  Vec3 out;
  TransformPoint(&out, &v, &m);
  EXPECT_EQ(out.x, 1.0);
}

struct PerpendicularCase {
  Vec3 axis;
  Vec3 expected;
};

// The last two cases show that reversing the axis does not reverse the result: -Y still gives +Z,
// and -X still gives +Y.
TEST(PerpendicularUnitVector, TakesYOrZAndNormalises) {
  const PerpendicularCase cases[] = {
      {{0, 1, 0}, {0, 0, 1}},  {{1, 0, 0}, {0, 1, 0}},  {{0, 0, 1}, {0, 1, 0}},
      {{0, -1, 0}, {0, 0, 1}}, {{-1, 0, 0}, {0, 1, 0}},
  };
  for (const auto& c : cases) {
    Vec3 out{kNaN, kNaN, kNaN};
    PerpendicularUnitVector(&out, &c.axis, Sqrt);
    EXPECT_EQ(out.x, c.expected.x);
    EXPECT_EQ(out.y, c.expected.y);
    EXPECT_EQ(out.z, c.expected.z);
  }
}

TEST(PerpendicularUnitVector, SwitchesToZOnlyBeyond0_7071) {
  for (const double y : {0.7071, -0.7071, 0.70711, -0.70711}) {
    // x is chosen to keep the axis at unit length, because subtracting y times the axis removes
    // the whole axis part only for a unit vector. The values 0.7071 and -0.7071 sit on the
    // threshold and still take Y.
    const Vec3 axis{std::sqrt(1.0 - y * y), y, 0.0};
    Vec3 out;
    PerpendicularUnitVector(&out, &axis, Sqrt);
    const bool fromZ = y > 0.7071 || y < -0.7071;
    if (fromZ) {
      // Z is already perpendicular to this axis.
      EXPECT_EQ(out.x, 0.0) << y;
      EXPECT_EQ(out.y, 0.0) << y;
      EXPECT_EQ(out.z, 1.0) << y;
    } else {
      // Y with the axis part removed: no z, and a positive y.
      const Vec3 base{-y * axis.x, 1.0 - y * axis.y, 0.0};
      const double length = std::sqrt(base.y * base.y + base.x * base.x);
      // Multiplying by the reciprocal can differ from dividing in the last bit, so the expectation
      // repeats the same operations. For y = 0.7071 the base is about (-0.5, 0.5) and the result
      // about (-0.7071, 0.7071).
      EXPECT_EQ(out.x, base.x * (1.0 / length)) << y;
      EXPECT_EQ(out.y, base.y * (1.0 / length)) << y;
      EXPECT_EQ(out.z, 0.0) << y;
      EXPECT_GT(out.y, 0.0) << y;
    }
    EXPECT_NEAR((axis.x * out.x + axis.y * out.y) + axis.z * out.z, 0.0, 1e-15);
  }
}

TEST(AxisRotation, AngleZeroIsTheIdentity) {
  // The third axis is slanted but still of unit length, since 0.36 + 0.64 = 1; even there the
  // result has to be exact.
  for (const Vec3 axis : {Vec3{0, 1, 0}, Vec3{1, 0, 0}, Vec3{0.6, 0, 0.8}}) {
    Matrix4 m = Filled(kNaN);
    AxisRotation(&m, &axis, 0.0, Sqrt, Sin, Cos);
    Matrix4 identity;
    SetIdentity(&identity);
    ExpectSameMatrix(identity, m);
  }
}

struct ClosedFormCase {
  Vec3 axis;
  bool aboutY;  // else about X
};

TEST(AxisRotation, GivesTheClosedFormsForTheYAndXAxes) {
  const double angles[] = {30.0 * (M_PI / 180.0), -1.25, 2.5, M_PI};
  const ClosedFormCase cases[] = {{{0, 1, 0}, true}, {{1, 0, 0}, false}};
  for (const auto& c : cases) {
    for (const double angle : angles) {
      const double s = std::sin(angle);
      const double co = std::cos(angle);
      // Points are row vectors, so each row is the image of one axis: about Y, +X goes to (cos, 0,
      // -sin); about X, +Y goes to (0, cos, sin).
      const Matrix4 expected =
          c.aboutY
              ? Matrix4{{co, 0, -s, 0, 0, 1, 0, 0, s, 0, co, 0, 0, 0, 0, 1}}
              : Matrix4{{1, 0, 0, 0, 0, co, s, 0, 0, -s, co, 0, 0, 0, 0, 1}};
      Matrix4 m;
      AxisRotation(&m, &c.axis, angle, Sqrt, Sin, Cos);
      SCOPED_TRACE(angle);
      ExpectSameMatrix(expected, m);
    }
  }
}

TEST(AxisRotation, TurnsByTheRightHandRuleAboutAnyAxis) {
  // 4 + 9 + 36 = 49, so this is a unit axis. Its three unequal, nonzero components expose swapped
  // terms.
  const Vec3 axis{2.0 / 7.0, 3.0 / 7.0, 6.0 / 7.0};
  const double angle = 0.8;
  Matrix4 m;
  AxisRotation(&m, &axis, angle, Sqrt, Sin, Cos);

  const Vec3 v{1.5, -2.0, 0.25};
  Vec3 turned;
  TransformPoint(&turned, &v, &m);
  // v cos + (a x v) sin + a (a . v)(1 - cos)
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  // The cross product term changes sign with the angle, so a transposed matrix, which turns the
  // other way, fails here.
  const Vec3 cross{axis.y * v.z - axis.z * v.y, axis.z * v.x - axis.x * v.z,
                   axis.x * v.y - axis.y * v.x};
  const double dot = axis.x * v.x + axis.y * v.y + axis.z * v.z;
  EXPECT_NEAR(turned.x, v.x * c + cross.x * s + axis.x * dot * (1 - c), 1e-12);
  EXPECT_NEAR(turned.y, v.y * c + cross.y * s + axis.y * dot * (1 - c), 1e-12);
  EXPECT_NEAR(turned.z, v.z * c + cross.z * s + axis.z * dot * (1 - c), 1e-12);
}

}  // namespace
