// The stand-in host's sine, cosine and square root: correctly rounded on
// hard cases, symmetric, and the same bits on every system (the grid digest
// below is checked by the Linux build and by the Windows build under Wine).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "standin/services/host_math.h"

namespace standin {
namespace {

struct HardCase {
  double x;
  double sin;  // correctly rounded, computed with MPFR
  double cos;
};

// Arguments where rounding is hardest or the C libraries disagree. The grid
// angles are formed as the effect forms them: (raw / 65536) * (pi / 180).
constexpr HardCase kHardCases[] = {
    // 14.843262 deg: sine nearest a rounding midpoint on the grid
    {0x1.09480490a6037p-2, 0x1.0652ebd1eff9dp-2, 0x1.eeea288869948p-1},
    // -193.971039 deg: sine near a midpoint
    {-0x1.b155e0b41d759p+1, 0x1.ee73977e1126fp-3, -0x1.f0da9cf8655b6p-1},
    // 348.295914 deg: sine near a midpoint
    {0x1.850cde7ae1c4ep+2, -0x1.9f738f6dfd421p-3, 0x1.f55acbd75fff2p-1},
    // 125.800339 deg: cosine nearest a midpoint on the grid
    {0x1.190a6850ea513p+1, 0x1.9f434db78795dp-1, -0x1.2b80336d79204p-1},
    // 148.924927 deg: cosine near a midpoint
    {0x1.4cb3942c92bbdp+1, 0x1.0846390a9011p-1, -0x1.b686154b025c8p-1},
    // -17.398834 deg: cosine near a midpoint
    {-0x1.36f4779955d7dp-2, -0x1.3232a8e6d6b01p-2, 0x1.e892fc5e5299ap-1},
    // 81.185928 deg: sine near a midpoint
    {0x1.6abe017149fb5p+0, 0x1.f9f4244a844f2p-1, 0x1.39cfe2249267cp-3},
    // -349.999100 deg: C libraries round the sine the wrong way
    {-0x1.86f3e7377ab8bp+2, 0x1.63a9c4c08204fp-3, 0x1.f8385d399e986p-1},
    // -345.980865 deg: C libraries round the cosine the wrong way
    {-0x1.8276debafa95ep+2, 0x1.f01ea1542e792p-3, 0x1.f0c00135f9eb5p-1},
    // 180.000000 deg: sine next to its zero at pi
    {0x1.921fb54442d18p+1, 0x1.1a62633145c07p-53, -0x1p+0},
    // -360.000000 deg: sine next to its zero at -2 pi
    {-0x1.921fb54442d18p+2, 0x1.1a62633145c07p-52, 0x1p+0},
    // 90.000000 deg: cosine next to its zero at pi/2
    {0x1.921fb54442d18p+0, 0x1p+0, 0x1.1a62633145c07p-54},
    // 270.000000 deg: cosine next to its zero at 3 pi/2
    {0x1.2d97c7f3321d2p+2, -0x1p+0, -0x1.a79394c9e8a0ap-53},
    // 180.000015 deg: one step past 180 degrees
    {0x1.921fb7802ba5dp+1, -0x1.1df46a25cb378p-22, -0x1.ffffffffffec1p-1},
    // 45.000000 deg: 45 degrees
    {0x1.921fb54442d18p-1, 0x1.6a09e667f3bccp-1, 0x1.6a09e667f3bcdp-1},
    // 30.000000 deg: 30 degrees
    {0x1.0c152382d7365p-1, 0x1.fffffffffffffp-2, 0x1.bb67ae8584cabp-1},
    // 0.000015 deg: the smallest angle step
    {0x1.1df46a2529d39p-22, 0x1.1df46a2529cfep-22, 0x1.ffffffffffec1p-1},
    // largest argument of the short reduction
    {0x1.fffffffffffffp+21, 0x1.f34428f866358p-1, 0x1.c5e944d1f8011p-3},
    // smallest argument of the long reduction
    {0x1p+22, 0x1.f34428f9492a2p-1, 0x1.c5e944c25ddfcp-3},
    // a classic test of the long reduction
    {0x1.0f0cf064dd592p+73, -0x1.b453ab76bf397p-1, 0x1.0be2cef01c8f4p-1},
    // the double nearest a multiple of pi/2
    {0x1.6ac5b262ca1ffp+849, 0x1p+0, -0x1.14ae72e6ba22fp-61},
    // 2^53
    {0x1p+53, -0x1.b2a66c8f35586p-1, -0x1.0e9918bb35aacp-1},
    // 2^1000
    {0x1p+1000, -0x1.460b8ae1c886ep-3, 0x1.f9785160c8815p-1},
    // the largest double
    {0x1.fffffffffffffp+1023, 0x1.452fc98b34e97p-8, -0x1.fffe62ecfab75p-1},
    // smallest argument of the series
    {0x1p-27, 0x1p-27, 0x1p+0},
    // largest argument returned as is
    {0x1.fffffffffffffp-28, 0x1.fffffffffffffp-28, 0x1p+0},
    // the smallest subnormal
    {0x0.0000000000001p-1022, 0x0.0000000000001p-1022, 0x1p+0},
    // the smallest normal
    {0x1p-1022, 0x1p-1022, 0x1p+0},
    // 3
    {0x1.8p+1, 0x1.210386db6d55bp-3, -0x1.fae04be85e5d2p-1},
    // minus a million
    {-0x1.e848p+19, 0x1.6664b2568d867p-2, 0x1.df9df9906d32cp-1},
    // four times the double nearest pi/2
    {0x1.921fb54442d18p+2, -0x1.1a62633145c07p-52, 0x1p+0},
};

uint64_t Bits(double x) { return std::bit_cast<uint64_t>(x); }

TEST(HostMath, HardCasesAreCorrectlyRounded) {
  for (const HardCase& c : kHardCases) {
    SCOPED_TRACE(testing::Message() << std::hexfloat << "x = " << c.x);
    EXPECT_EQ(Bits(HostSin(c.x)), Bits(c.sin));
    EXPECT_EQ(Bits(HostCos(c.x)), Bits(c.cos));
    EXPECT_EQ(Bits(HostSin(-c.x)), Bits(-c.sin));
    EXPECT_EQ(Bits(HostCos(-c.x)), Bits(c.cos));
  }
}

// Arguments spread over every binade from 2^-40 to 2^1000.
template <typename Check>
void ForSpreadArguments(Check check) {
  uint64_t state = 0x243F6A8885A308D3;
  for (int i = 0; i < 20000; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    const int exponent = -40 + static_cast<int>(state % 1041);
    const double mantissa = std::bit_cast<double>(
        (state >> 12) | uint64_t{0x3FF0000000000000});  // [1, 2)
    check(std::ldexp(mantissa, exponent));
  }
}

TEST(HostMath, SineIsOddAndCosineEven) {
  ForSpreadArguments([](double x) {
    ASSERT_EQ(Bits(HostSin(-x)), Bits(-HostSin(x))) << std::hexfloat << x;
    ASSERT_EQ(Bits(HostCos(-x)), Bits(HostCos(x))) << std::hexfloat << x;
  });
}

TEST(HostMath, SquaresSumToOne) {
  ForSpreadArguments([](double x) {
    const double s = HostSin(x);
    const double c = HostCos(x);
    ASSERT_LE(std::fabs(s), 1.0);
    ASSERT_LE(std::fabs(c), 1.0);
    // Each square is within an ulp of the true one.
    ASSERT_NEAR(s * s + c * c, 1.0, 0x1p-51) << std::hexfloat << x;
  });
}

TEST(HostMath, ZerosInfinitiesAndNaN) {
  EXPECT_EQ(Bits(HostSin(0.0)), Bits(0.0));
  EXPECT_EQ(Bits(HostSin(-0.0)), Bits(-0.0));
  EXPECT_EQ(HostCos(0.0), 1.0);
  EXPECT_EQ(HostCos(-0.0), 1.0);
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const double x : {inf, -inf, nan}) {
    EXPECT_TRUE(std::isnan(HostSin(x)));
    EXPECT_TRUE(std::isnan(HostCos(x)));
  }
}

TEST(HostMath, RightAnglesOfTheGrid) {
  // The effect turns 90 degrees into the double nearest pi/2, whose cosine
  // is that double's distance from pi/2, not zero.
  const double quarter = (static_cast<double>(90 * 65536) * (1.0 / 65536.0)) *
                         (std::numbers::pi / 180.0);
  EXPECT_EQ(HostSin(quarter), 1.0);
  EXPECT_EQ(Bits(HostCos(quarter)), Bits(0x1.1a62633145c07p-54));
  EXPECT_EQ(HostCos(2.0 * quarter), -1.0);
}

TEST(HostMath, SquareRootIsCorrectlyRounded) {
  for (uint32_t k = 0; k < 100000; k += 7) {
    const double root = static_cast<double>(k);
    ASSERT_EQ(HostSqrt(root * root), root);
  }
  EXPECT_EQ(Bits(HostSqrt(2.0)), Bits(0x1.6a09e667f3bcdp+0));
  EXPECT_EQ(Bits(HostSqrt(0x1.fffffffffffffp+1023)),
            Bits(0x1.fffffffffffffp+511));
  EXPECT_EQ(Bits(HostSqrt(0x1p-1074)), Bits(0x1p-537));
  EXPECT_EQ(Bits(HostSqrt(-0.0)), Bits(-0.0));
  EXPECT_TRUE(std::isnan(HostSqrt(-1.0)));
  EXPECT_EQ(HostSqrt(std::numeric_limits<double>::infinity()),
            std::numeric_limits<double>::infinity());
}

// FNV-1a over the results' bits.
class Digest {
 public:
  void Add(double value) {
    uint64_t bits = Bits(value);
    for (int i = 0; i < 8; ++i) {
      hash_ = (hash_ ^ (bits & 0xFF)) * 0x100000001B3;
      bits >>= 8;
    }
  }
  uint64_t value() const { return hash_; }

 private:
  uint64_t hash_ = 0xCBF29CE484222325;
};

// Every 193rd 16.16 angle in [-360, 360] degrees as the effect forms it, the
// spread arguments, and square roots over [0, 1000).
uint64_t GridDigest() {
  Digest digest;
  for (int32_t raw = -360 * 65536; raw <= 360 * 65536; raw += 193) {
    const double angle = (static_cast<double>(raw) * (1.0 / 65536.0)) *
                         (std::numbers::pi / 180.0);
    digest.Add(HostSin(angle));
    digest.Add(HostCos(angle));
  }
  ForSpreadArguments([&](double x) {
    digest.Add(HostSin(x));
    digest.Add(HostCos(x));
  });
  for (int i = 0; i < 100000; ++i) {
    digest.Add(HostSqrt(static_cast<double>(i) * 0.01 + 0x1p-20));
  }
  return digest.value();
}

TEST(HostMath, GridDigestIsTheSameOnEverySystem) {
  EXPECT_EQ(GridDigest(), uint64_t{0xFB34C49025EEB8EE});
}

}  // namespace
}  // namespace standin
