// The mapping from frei0r values to what the effect receives.
#include "frei0r/controls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace orvane::frei0r {

using standin::ParamRecord;
namespace {

// The 16.16 value the tool gives the effect for an angle typed as text.
int32_t ToolRaw(const char* degrees) {
  return static_cast<int32_t>(
      std::round(std::strtod(degrees, nullptr) * 65536.0));
}

int32_t FilterRaw(double value) {
  ParamRecord angle;  // no accepted range: all that 16.16 holds
  angle.record.type = PARAM_TYPE_ANGLE;
  return RawValueOf(DegreesOf(value), angle);
}

// value as an editor saves it: six significant digits.
double Saved(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return std::strtod(text, nullptr);
}

// Every way of writing an angle of -180 to 180 reaches the effect as the
// tool's option of the same number: degrees / 720 in full, as an editor
// saves it, and the earlier (degrees + 360) / 720 in full.
TEST(Frei0rControls, AnglesWrittenAnyWayGiveTheToolsValue) {
  for (const char* degrees :
       {"-180",    "-179.99", "-135.5", "-90",    "-45.125", "-20",
        "-0.01",   "0",       "0.001",  "0.01",   "1",       "12.34",
        "30",      "30.25",   "45",     "89.999", "90",      "123.45",
        "150.004", "179.99",  "179.999"}) {
    SCOPED_TRACE(degrees);
    const double d = std::strtod(degrees, nullptr);
    const int32_t tool = ToolRaw(degrees);
    EXPECT_EQ(FilterRaw(d / 720.0), tool);
    EXPECT_EQ(FilterRaw(Saved(d / 720.0)), tool);
    EXPECT_EQ(FilterRaw((d + 360.0) / 720.0), tool);
    EXPECT_EQ(FilterRaw(Saved((d + 360.0) / 720.0)), tool);
  }
}

// On the earlier line every value of -180 to 180 degrees gives what it gave
// before, bit for bit, unless it was saved with six digits.
TEST(Frei0rControls, TheEarlierLineKeepsItsAnglesToTheBit) {
  ParamRecord angle;
  angle.record.type = PARAM_TYPE_ANGLE;
  for (double value = 0.25; value <= 0.75; value += 1.0 / 4099.0) {
    EXPECT_EQ(FilterRaw(value), RawValueOf(value * 720.0 - 360.0, angle))
        << value;
  }
  EXPECT_EQ(FilterRaw(0.5 + 30.0 / 720.0), 30 * 65536);
  EXPECT_EQ(FilterRaw(0.5 - 20.0 / 720.0), -20 * 65536);
}

// A frei0r value and the angle it stands for, checked in both directions.
struct AngleCase {
  double value;
  double degrees;
};

TEST(Frei0rControls, AnglesDropWholeTurns) {
  for (const AngleCase& c :
       {AngleCase{0.0, 0.0},
        {0.125, 90.0},
        {0.25, -180.0},  // 180 and -180 alike
        {-0.25, -180.0},
        {0.375, -90.0},
        {0.5, 0.0},
        {0.625, 90.0},
        {0.75, 180.0},
        {0.875, -90.0},
        {1.0, 0.0},
        {-0.5, 0.0},
        {-1.0, 0.0},
        {2.25, -180.0},  // 1620
        {30.0, 0.0},     // 21600
        {-20.0, 0.0},
        {1.0 + 45.0 / 720.0, 45.0},
        {1e300, std::remainder(1e300 * 720.0 - 360.0, 360.0)}}) {
    EXPECT_EQ(DegreesOf(c.value), c.degrees) << c.value;
  }
  for (const double nothing :
       {std::nan(""), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), 1e306}) {
    EXPECT_TRUE(std::isnan(DegreesOf(nothing))) << nothing;
    EXPECT_EQ(FilterRaw(nothing), 0) << nothing;
  }
}

TEST(Frei0rControls, DegreesWhereAValueBelongsAreToldWithTheValueMeant) {
  for (const double value : {-1.0, -0.5, 0.0, 0.25, 1.0}) {
    EXPECT_FALSE(IsPlainlyDegrees(value)) << value;
  }
  for (const double value :
       {1.0000001, -1.5, 2.0, 30.0, -20.0, 90.0, 1e300, std::nan(""),
        std::numeric_limits<double>::infinity()}) {
    EXPECT_TRUE(IsPlainlyDegrees(value)) << value;
  }
  struct Case {
    double value;
    const char* said;
  };
  for (const Case& c : {
           Case{30.0,
                "Swivel 30 is 30 x 720 = 21600 degrees, which turns the card "
                "to 0 degrees; for 30 degrees give 0.0416667 (value = degrees "
                "/ 720)"},
           {-20.0,
            "Swivel -20 is -20 x 720 = -14400 degrees, which turns the card "
            "to 0 degrees; for -20 degrees give -0.0277778 (value = degrees / "
            "720)"},
           // Keyframes 0=0;49=90 in degrees: the second frame.
           {90.0 / 49.0,
            "Swivel 1.83673 is 1.83673 x 720 = 1322.45 degrees, which turns "
            "the card to -117.551 degrees; for 1.83673 degrees give "
            "0.00255102 (value = degrees / 720)"},
           {270.0,
            "Swivel 270 is 270 x 720 = 194400 degrees, which turns the card "
            "to 0 degrees; for 270 degrees give -0.125 (value = degrees / "
            "720)"},
           {std::nan(""),
            "Swivel nan is no angle: the card stays at 0 degrees"},
       }) {
    EXPECT_EQ(DegreesAdvice("Swivel", c.value), c.said);
  }
  // The value advised gives the angle meant, as the tool's option does.
  for (const char* degrees :
       {"30", "-20", "12.5", "179.99", "1000", "-359.75"}) {
    const double d = std::strtod(degrees, nullptr);
    const std::string advice = DegreesAdvice("Tilt", d);
    const double advised =
        std::strtod(advice.substr(advice.rfind("give ") + 5).c_str(), nullptr);
    EXPECT_EQ(FilterRaw(advised), FilterRaw(std::remainder(d, 360.0) / 720.0))
        << advice;
    if (std::fabs(d) < 180.0) {
      EXPECT_EQ(FilterRaw(advised), ToolRaw(degrees)) << advice;
    }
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
}  // namespace orvane::frei0r
