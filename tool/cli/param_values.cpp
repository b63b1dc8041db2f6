/*
 * Collects raw values in a map keyed by parameter index, holding entries only for the options that
 * were given. The angles and the distance go through a fixed-point conversion, the checkboxes
 * through a plain 1. An exception from the frontend's checks passes straight to the caller.
 */
#include "tool/cli/param_values.h"

#include <optional>
#include <string>

namespace orvane::tool {
namespace {

// An unset option adds no entry, so "--tilt 0" differs from leaving --tilt out.
void AddFixed(std::map<int32_t, int32_t>& values,
              const standin::ParamList& params, int32_t index, int32_t type,
              const std::string& option, const std::optional<double>& value) {
  if (value) {
    values[index] = frontend::ToFixed(
        *value, option, frontend::ExpectParam(params, index, type, option));
  }
}

void AddCheckbox(std::map<int32_t, int32_t>& values,
                 const standin::ParamList& params, int32_t index,
                 const std::string& option, bool on) {
  if (on) {
    // Called for its check alone; the result is not needed. A box that is off is neither checked
    // nor stored as 0.
    frontend::ExpectParam(params, index, PARAM_TYPE_CHECKBOX, option);
    values[index] = 1;
  }
}

}  // namespace

std::map<int32_t, int32_t> ParamValues(const RenderOptions& options,
                                       const standin::ParamList& params) {
  std::map<int32_t, int32_t> values;
  AddFixed(values, params, PARAM_SWIVEL, PARAM_TYPE_ANGLE, "--swivel",
           options.swivel);
  AddFixed(values, params, PARAM_TILT, PARAM_TYPE_ANGLE, "--tilt",
           options.tilt);
  AddFixed(values, params, PARAM_DISTANCE, PARAM_TYPE_SLIDER, "--distance",
           options.distance);
  AddCheckbox(values, params, PARAM_SPECULAR, "--specular", options.specular);
  AddCheckbox(values, params, PARAM_PREVIEW, "--preview", options.preview);
  return values;
}

}  // namespace orvane::tool
