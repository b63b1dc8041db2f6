/*
 * Builds the JSON text that describes the effect's controls, the layer and the limits to the page.
 * ParamsJson starts from a fixed table of controls, keeps those the effect's parameter list bears
 * out, and adds the host settings and page info around them. LayerObject gives the layer the same
 * shape there and in LayerJson, so an answer about the layer alone can be read the same way.
 */
#include "tool/serve/json.h"

#include <array>

#include "frontend/control_values.h"
#include "tool/cli/json_text.h"

namespace orvane::tool {
namespace {

struct Control {
  int32_t index;
  int32_t type;
  const char* key;  // the query key; "--" + key is the render option
};

// The order here is the order of the controls in the answer; the type is what the effect must
// declare at that index.
constexpr std::array<Control, 5> kControls = {{
    {PARAM_SWIVEL, PARAM_TYPE_ANGLE, "swivel"},
    {PARAM_TILT, PARAM_TYPE_ANGLE, "tilt"},
    {PARAM_DISTANCE, PARAM_TYPE_SLIDER, "distance"},
    {PARAM_SPECULAR, PARAM_TYPE_CHECKBOX, "specular"},
    {PARAM_PREVIEW, PARAM_TYPE_CHECKBOX, "preview"},
}};

Json ControlJson(const Control& control, const standin::ParamRecord& param) {
  const HostParam& p = param.record;
  Json json = {
      {"index", control.index},
      {"key", control.key},
      {"option", std::string("--") + control.key},
      {"type", frontend::ParamTypeName(p.type)},
      {"label", param.label()},
  };
  if (p.type == PARAM_TYPE_ANGLE) {
    // An angle's default is read from value; defaultValue is read for sliders only.
    json["default"] = FixedJson(p.value);
  } else if (p.type == PARAM_TYPE_SLIDER) {
    json["default"] = FixedJson(p.defaultValue);
    json["acceptedMin"] = FixedJson(p.acceptedMin);
    json["acceptedMax"] = FixedJson(p.acceptedMax);
    json["sliderMin"] = FixedJson(p.sliderMin);
    json["sliderMax"] = FixedJson(p.sliderMax);
    json["precision"] = p.precision;
  } else if (p.type == PARAM_TYPE_CHECKBOX) {
    json["default"] = p.checkboxDefault != 0;
    json["text"] = param.checkboxText;
  }
  return json;
}

Json ControlsJson(const standin::ParamList& params) {
  Json items = Json::array();
  for (const Control& control : kControls) {
    const auto index = static_cast<size_t>(control.index);
    // A control that the list is too short for, or holds with another type, is left out without an
    // error. The size test comes first, so at() is not reached with an index past the end: with 3
    // parameters, index 3 is skipped.
    if (index < params.size() && params.at(index).record.type == control.type) {
      items.push_back(ControlJson(control, params.at(index)));
    }
  }
  return items;
}

Json LayerObject(const LayerInfo& layer) {
  return {{"width", layer.width},
          {"height", layer.height},
          {"uploaded", layer.uploaded}};
}

}  // namespace

std::string JsonString(std::string_view text) {
  return JsonText(Json(std::string(text)));
}

std::string LayerJson(const LayerInfo& layer) {
  return JsonText(LayerObject(layer));
}

std::string ParamsJson(const standin::ParamList& params, const LayerInfo& layer,
                       const PageInfo& info) {
  const Json json = {
      {"params", ControlsJson(params)},
      {"host",
       {{"quality", Json::array({"high", "draft"})},
        {"downsample", Json::array({"1/1", "1/2", "1/4"})},
        {"background", "transparent"}}},
      {"layer", LayerObject(layer)},
      {"renderOptions", info.renderOptions},
      {"globalArguments", info.globalArguments},
      {"input", info.input},
      {"limits",
       {{"uploadBytes", info.maxUploadBytes},
        {"imageSide", info.maxImageSide},
        {"imagePixels", info.maxImagePixels}}},
  };
  return JsonText(json) + "\n";
}

}  // namespace orvane::tool
