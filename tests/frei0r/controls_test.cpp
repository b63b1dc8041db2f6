// The mapping from frei0r values to what the effect receives.
#include "frei0r/controls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace standin::frei0r {
namespace {

// A frei0r value and the angle it stands for, checked in both directions.
struct AngleCase {
  double value;
  double degrees;
};

// The table the README gives.
TEST(Frei0rControls, AnglesRunAFullTurnEachWayAroundOneHalf) {
  // Exact comparison works because the values are multiples of 1/8, which a double holds without
  // rounding: 0.625 x 720 - 360 is exactly 90. Values outside 0 to 1 stay on the same line.
  for (const AngleCase& c : {AngleCase{0.0, -360.0},
                             {0.125, -270.0},
                             {0.25, -180.0},
                             {0.375, -90.0},
                             {0.5, 0.0},
                             {0.625, 90.0},
                             {0.75, 180.0},
                             {0.875, 270.0},
                             {1.0, 360.0},
                             {-0.5, -720.0},
                             {2.25, 1260.0}}) {
    EXPECT_EQ(DegreesOf(c.value), c.degrees) << c.value;
    // The formula the README gives users for the other way.
    EXPECT_EQ((c.degrees + 360.0) / 720.0, c.value) << c.degrees;
  }
}

// DistanceOf only multiplies by 100 and does not clamp; holding the result to the accepted range
// is left to RawValueOf.
TEST(Frei0rControls, DistanceCoversTheSliderRangeAndGoesOnOutside) {
  EXPECT_EQ(DistanceOf(0.0), 0.0);
  EXPECT_EQ(DistanceOf(0.5), 50.0);
  EXPECT_EQ(DistanceOf(1.0), 100.0);
  EXPECT_EQ(DistanceOf(-1.5), -150.0);
  EXPECT_EQ(DistanceOf(300.0), 30000.0);
}

// Fills in the caller's record and returns that same record. The limits in 16.16 are plus and
// minus 1966080000, which still fit in 32 bits. The default of 7 is odd enough to recognise when
// NaN falls back to it.
ParamRecord& Slider(ParamRecord& param) {
  param.record.type = PARAM_TYPE_SLIDER;
  param.record.acceptedMin = -30000 * 65536;
  param.record.acceptedMax = 30000 * 65536;
  param.record.value = 7;
  return param;
}

TEST(Frei0rControls, RawValuesRoundToTheNearest1616AndClampToTheRange) {
  ParamRecord slider;
  Slider(slider);
  ParamRecord angle;  // no accepted range: all that 16.16 holds
  angle.record.type = PARAM_TYPE_ANGLE;
  // Holds a reference, so slider and angle have to outlive the table.
  struct Case {
    const ParamRecord& param;
    double number;
    int32_t raw;
  };
  // Half of the smallest 16.16 step, exactly between raw 0 and raw 1.
  const double half = 0.5 / 65536.0;
  for (const Case& c : {
           Case{angle, 30.0, 30 * 65536},
           {angle, 29.999999999999996, 30 * 65536},
           {angle, half, 1},    // a half rounds away from zero, as the tool
           {angle, -half, -1},  // does
           {angle, 1e12, std::numeric_limits<int32_t>::max()},
           {angle, -1e12, std::numeric_limits<int32_t>::min()},
           {angle, std::numeric_limits<double>::infinity(),
            std::numeric_limits<int32_t>::max()},
           {slider, 30000.0, 30000 * 65536},
           {slider, 40000.0, 30000 * 65536},
           {slider, -1e300, -30000 * 65536},
           {slider, std::nan(""), 7},  // the parameter's default
           {angle, std::nan(""), 0},
       }) {
    EXPECT_EQ(RawValueOf(c.number, c.param), c.raw) << c.number;
  }
}

// The comparison is strict, so 0.5 itself is off, and NaN is off too.
TEST(Frei0rControls, BoolsAreOnAboveOneHalf) {
  EXPECT_FALSE(IsOn(0.0));
  EXPECT_FALSE(IsOn(0.5));
  EXPECT_TRUE(IsOn(0.5000001));
  EXPECT_TRUE(IsOn(1.0));
  EXPECT_FALSE(IsOn(std::nan("")));
}

// Each channel is scaled by 255 and rounded: 0.25 gives 63.75, so 64. Below 0 becomes 0, above 1
// becomes 255, and NaN becomes 0. The second argument is the opacity and gives alpha by the same
// clamping.
TEST(Frei0rControls, BackgroundBytesAreNearestAndClamped) {
  const PixelARGB8 colour = BackgroundOf({0.5f, 0.25f, 1.0f}, 1.0);
  EXPECT_EQ(colour.alpha, 255);
  EXPECT_EQ(colour.red, 128);  // 127.5 rounds up
  EXPECT_EQ(colour.green, 64);
  EXPECT_EQ(colour.blue, 255);
  const PixelARGB8 outside = BackgroundOf({-1.0f, 2.0f, NAN}, -3.0);
  EXPECT_EQ(outside.alpha, 0);
  EXPECT_EQ(outside.red, 0);
  EXPECT_EQ(outside.green, 255);
  EXPECT_EQ(outside.blue, 0);
}

}  // namespace
}  // namespace standin::frei0r
