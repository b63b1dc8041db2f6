/*
 * Converts frei0r's double parameter values into angles, distances, raw parameter numbers,
 * switches and pixels, handling NaN separately where an integer results.
 */
#include "frei0r/controls.h"

#include <algorithm>
#include <cmath>

#include "tool/cli/param_values.h"

namespace standin::frei0r {

double DegreesOf(double value) {
  return value * kDegreesPerValue + kDegreesAtValueZero;
}

double DistanceOf(double value) { return value * kDistancePerValue; }

int32_t RawValueOf(double number, const ParamRecord& param) {
  if (std::isnan(number)) {
    return param.record.value;
  }
  return tool::NearestAccepted(number, param);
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

}  // namespace standin::frei0r
