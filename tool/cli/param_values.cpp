#include "tool/cli/param_values.h"

#include <optional>
#include <string>

namespace standin::tool {
namespace {

void AddFixed(std::map<int32_t, int32_t>& values, const ParamList& params,
              int32_t index, int32_t type, const std::string& option,
              const std::optional<double>& value) {
  if (value) {
    values[index] =
        ToFixed(*value, option, ExpectParam(params, index, type, option));
  }
}

void AddCheckbox(std::map<int32_t, int32_t>& values, const ParamList& params,
                 int32_t index, const std::string& option, bool on) {
  if (on) {
    ExpectParam(params, index, PARAM_TYPE_CHECKBOX, option);
    values[index] = 1;
  }
}

}  // namespace

std::map<int32_t, int32_t> ParamValues(const RenderOptions& options,
                                       const ParamList& params) {
  std::map<int32_t, int32_t> values;
  AddFixed(values, params, kSwivelIndex, PARAM_TYPE_ANGLE, "--swivel",
           options.swivel);
  AddFixed(values, params, kTiltIndex, PARAM_TYPE_ANGLE, "--tilt",
           options.tilt);
  AddFixed(values, params, kDistanceIndex, PARAM_TYPE_SLIDER, "--distance",
           options.distance);
  AddCheckbox(values, params, kSpecularIndex, "--specular", options.specular);
  AddCheckbox(values, params, kPreviewIndex, "--preview", options.preview);
  return values;
}

}  // namespace standin::tool
