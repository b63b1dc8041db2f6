/*
 * Converts between decimal values and the effect's 16.16 integers, in which 1.0 is 65536. ToFixed
 * and NearestAccepted share the same rounding and accepted range but differ outside it: the first
 * throws, the second clamps. ExpectParam finds the parameter whose range they use, and the text
 * helpers word the messages.
 */
#include "frontend/control_values.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace orvane::frontend {
namespace {

struct Range {
  int32_t min;
  int32_t max;
};

// The accepted range the effect gave, or else all that 16.16 can hold.
Range AcceptedRange(const HostParam& param) {
  // Equal or reversed limits count as no range given.
  if (param.acceptedMin < param.acceptedMax) {
    return {param.acceptedMin, param.acceptedMax};
  }
  return {std::numeric_limits<int32_t>::min(),
          std::numeric_limits<int32_t>::max()};
}

// Rounds halves away from zero, as every value the tool hands the effect.
double NearestFixed(double value) { return std::round(value * TO_FIXED); }

std::string Number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace

const standin::ParamRecord& ExpectParam(const standin::ParamList& params,
                                        int32_t index, int32_t type,
                                        const std::string& option) {
  // The bounds are tested first, so the type is read only from a parameter that exists.
  if (index < 0 || static_cast<size_t>(index) >= params.size() ||
      params.at(static_cast<size_t>(index)).record.type != type) {
    throw std::invalid_argument(option + ": the plug-in defines no " +
                                ParamTypeName(type) + " parameter " +
                                std::to_string(index));
  }
  return params.at(static_cast<size_t>(index));
}

std::string FixedText(int32_t value) {
  char text[64];
  // Five decimals keep neighbouring numbers apart, since one step is about 0.000015.
  std::snprintf(text, sizeof text, "%.5f", value * FROM_FIXED);
  std::string result = text;
  // Stops at the decimal point at the latest, so zeros of the whole part stay: "100.00000" becomes
  // "100." and then "100".
  while (result.back() == '0') {
    result.pop_back();
  }
  if (result.back() == '.') {
    result.pop_back();
  }
  return result == "-0" ? "0" : result;
}

double FixedValue(int32_t value) { return value * FROM_FIXED; }

std::string ParamTypeName(int32_t type) {
  switch (type) {
    case PARAM_TYPE_LAYER:
      return "layer";
    case PARAM_TYPE_SLIDER:
      return "slider";
    case PARAM_TYPE_ANGLE:
      return "angle";
    case PARAM_TYPE_CHECKBOX:
      return "checkbox";
    default:
      return "type " + std::to_string(type);
  }
}

int32_t ToFixed(double value, const std::string& option,
                const standin::ParamRecord& param) {
  const Range range = AcceptedRange(param.record);
  const double fixed = NearestFixed(value);
  // Tested as a double, before the cast, because converting an out-of-range double to int32_t is
  // undefined. NaN needs the isfinite test, as it fails both comparisons. Rounding comes first, so
  // a value just past a limit passes if it rounds onto it.
  if (!std::isfinite(value) || fixed < range.min || fixed > range.max) {
    throw std::invalid_argument(
        option + " " + Number(value) + ": " + param.label() + " accepts " +
        FixedText(range.min) + " to " + FixedText(range.max));
  }
  return static_cast<int32_t>(fixed);
}

int32_t NearestAccepted(double value, const standin::ParamRecord& param) {
  const Range range = AcceptedRange(param.record);
  // Clamping as doubles brings even an infinity to a limit before the cast.
  return static_cast<int32_t>(std::clamp(NearestFixed(value),
                                         static_cast<double>(range.min),
                                         static_cast<double>(range.max)));
}

}  // namespace orvane::frontend
