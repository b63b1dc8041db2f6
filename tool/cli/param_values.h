// Turning command-line values into the effect's raw parameter values, checked
// against the ranges the effect itself defined.
#pragma once

#include <cstdint>
#include <map>

#include "frontend/control_values.h"
#include "standin/state/param_list.h"
#include "tool/cli/commands.h"

namespace orvane::tool {

// Raw values for the options given; throws std::invalid_argument.
std::map<int32_t, int32_t> ParamValues(const RenderOptions& options,
                                       const standin::ParamList& params);

}  // namespace orvane::tool
