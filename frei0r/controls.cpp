#include "frei0r/controls.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "frontend/control_values.h"

namespace orvane::frei0r {

using standin::ParamRecord;

namespace {

constexpr double kTurn = 360.0;
constexpr double kHalfTurn = 180.0;
// Editors save six significant digits; read back, an angle's value is then
// snapped to this many parts of a degree.
constexpr int kSavedDigits = 6;
constexpr double kSnapPerDegree = 1000.0;

// The shortest text of a number with at most digits significant digits,
// the same on every system (no locale, no printf).
std::string Text(double number, int digits) {
  if (number == 0.0) {
    number = 0.0;  // no "-0"
  }
  char text[64];
  const auto [end, error] = std::to_chars(text, text + sizeof text, number,
                                          std::chars_format::general, digits);
  return error == std::errc{} ? std::string(text, end) : std::string("?");
}

// Whether the number is the double nearest to a decimal of at most six
// significant digits: what an editor's saved number reads back as.
bool HasSavedDigits(double number) {
  const std::string text = Text(number, kSavedDigits);
  double back = std::numeric_limits<double>::quiet_NaN();
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), back);
  return error == std::errc{} && back == number;
}

}  // namespace

double DegreesOnTheLine(double value) { return value * kDegreesPerValue; }

double DegreesOf(double value) {
  // The earlier line, value * 720 - 360, a whole turn below value * 720:
  // within -180 to 180 it gives each value the angle it always had.
  double degrees = value * kDegreesPerValue - kTurn;
  if (!std::isfinite(degrees)) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  if (std::fabs(value) < 1.0 && HasSavedDigits(value)) {
    degrees = std::round(degrees * kSnapPerDegree) / kSnapPerDegree;
  }
  if (degrees < -kHalfTurn || degrees > kHalfTurn) {
    // remainder is exact: the angle less whole turns, in -180 to 180.
    degrees = std::remainder(degrees, kTurn);
    if (degrees == kHalfTurn) {
      degrees = -kHalfTurn;
    }
  }
  return degrees;
}

bool IsPlainlyDegrees(double value) { return !(std::fabs(value) <= 1.0); }

std::string DegreesAdvice(const std::string& label, double value) {
  const std::string said = label + " " + Text(value, kSavedDigits);
  const double angle = DegreesOf(value);
  if (std::isnan(angle)) {
    return said + " is no angle: the card stays at 0 degrees";
  }
  // The value given as degrees is the angle most likely meant; its value
  // is that angle less whole turns, over 720.
  const double meant = std::remainder(value, kTurn);
  return said + " is " + Text(value, kSavedDigits) +
         " x 720 = " + Text(DegreesOnTheLine(value), kSavedDigits) +
         " degrees, which turns the card to " + Text(angle, kSavedDigits) +
         " degrees; for " + Text(value, kSavedDigits) + " degrees give " +
         Text(meant / kDegreesPerValue, kSavedDigits) +
         " (value = degrees / 720)";
}

double DistanceOf(double value) { return value * kDistancePerValue; }

int32_t RawValueOf(double number, const ParamRecord& param) {
  if (std::isnan(number)) {
    return param.record.value;
  }
  return frontend::NearestAccepted(number, param);
}

bool IsOn(double value) { return value > 0.5; }

uint8_t ByteOf(double unit) {
  // NaN would pass through clamp, and converting it to an integer is undefined. Ordinary values
  // round to nearest: 0.5 gives 127.5, stored as 128.
  if (std::isnan(unit)) {
    return 0;
  }
  return static_cast<uint8_t>(std::round(std::clamp(unit, 0.0, 1.0) * 255.0));
}

PixelARGB8 BackgroundOf(const f0r_param_color_t& colour, double opacity) {
  return PixelARGB8{ByteOf(opacity), ByteOf(colour.r), ByteOf(colour.g),
                    ByteOf(colour.b)};
}

}  // namespace orvane::frei0r
