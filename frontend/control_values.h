// Control values and the 16.16 numbers the effect accepts for them,
// checked against the ranges the effect itself defined. What each front
// end calls a control (an option, a keyword, a setting) is the caller's
// `name`, which the messages begin with.
#pragma once

#include <cstdint>
#include <string>

#include "host/effect_api.h"
#include "standin/state/param_list.h"

namespace orvane::frontend {

// A 16.16 number as a decimal ("-30000", "0.5").
std::string FixedText(int32_t value);
// The same as a double (exact).
double FixedValue(int32_t value);

std::string ParamTypeName(int32_t type);

// The parameter the effect keeps at index, if it has the given type. Throws
// std::invalid_argument naming the option.
const standin::ParamRecord& ExpectParam(const standin::ParamList& params,
                                        int32_t index, int32_t type,
                                        const std::string& option);

// The nearest 16.16 number to value, if the parameter accepts it. Throws
// std::invalid_argument naming the option, the parameter and its range.
int32_t ToFixed(double value, const std::string& option,
                const standin::ParamRecord& param);

// The nearest 16.16 number to value, clamped to the range the parameter
// accepts (for hosts that pass any number through). value is not NaN.
int32_t NearestAccepted(double value, const standin::ParamRecord& param);

}  // namespace orvane::frontend
