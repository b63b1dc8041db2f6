// Control values and the 16.16 numbers the effect accepts for them,
// checked against the ranges the effect itself defined. What each front
// end calls a control (an option, a keyword, a setting) is the caller's
// `name`, which the messages begin with.
#pragma once

#include <cstdint>
#include <string>

#include "host/effect_api.h"
#include "standin/state/param_list.h"

namespace standin::tool {

// Where the effect keeps each control (host/effect_api.h).
constexpr int32_t kSwivelIndex = PARAM_SWIVEL;
constexpr int32_t kTiltIndex = PARAM_TILT;
constexpr int32_t kDistanceIndex = PARAM_DISTANCE;
constexpr int32_t kSpecularIndex = PARAM_SPECULAR;
constexpr int32_t kPreviewIndex = PARAM_PREVIEW;

// A 16.16 number as a decimal ("-30000", "0.5").
std::string FixedText(int32_t value);
// The same as a double (exact).
double FixedValue(int32_t value);

std::string ParamTypeName(int32_t type);

// The parameter the effect keeps at index, if it has the given type. Throws
// std::invalid_argument naming the option.
const ParamRecord& ExpectParam(const ParamList& params, int32_t index,
                               int32_t type, const std::string& option);

// The nearest 16.16 number to value, if the parameter accepts it. Throws
// std::invalid_argument naming the option, the parameter and its range.
int32_t ToFixed(double value, const std::string& option,
                const ParamRecord& param);

// The nearest 16.16 number to value, clamped to the range the parameter
// accepts (for hosts that pass any number through). value is not NaN.
int32_t NearestAccepted(double value, const ParamRecord& param);

}  // namespace standin::tool
