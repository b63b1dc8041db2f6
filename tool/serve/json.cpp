#include "tool/serve/json.h"

#include <array>
#include <cstdio>

#include "tool/cli/param_values.h"

namespace standin::tool {
namespace {

struct Control {
  int32_t index;
  int32_t type;
  const char* key;  // the query key; "--" + key is the render option
};

constexpr std::array<Control, 5> kControls = {{
    {kSwivelIndex, PARAM_TYPE_ANGLE, "swivel"},
    {kTiltIndex, PARAM_TYPE_ANGLE, "tilt"},
    {kDistanceIndex, PARAM_TYPE_SLIDER, "distance"},
    {kSpecularIndex, PARAM_TYPE_CHECKBOX, "specular"},
    {kPreviewIndex, PARAM_TYPE_CHECKBOX, "preview"},
}};

// Length of the UTF-8 sequence at text[i], or 0 when it is not valid.
size_t Utf8Length(std::string_view text, size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  size_t length = 0;
  uint32_t min = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    min = 0x10000;
  } else {
    return 0;
  }
  if (i + length > text.size()) {
    return 0;
  }
  uint32_t code = lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) {
      return 0;
    }
    code = (code << 6) | (next & 0x3F);
  }
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  return code < min || code > 0x10FFFF || surrogate ? 0 : length;
}

std::string Escaped(unsigned char c) {
  char text[8];
  std::snprintf(text, sizeof text, "\\u%04x", c);
  return text;
}

std::string Field(const char* name, const std::string& json) {
  return JsonString(name) + ":" + json;
}

std::string Object(const std::vector<std::string>& fields) {
  std::string json = "{";
  for (size_t i = 0; i < fields.size(); ++i) {
    json += (i > 0 ? "," : "") + fields[i];
  }
  return json + "}";
}

std::string Array(const std::vector<std::string>& items) {
  std::string json = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    json += (i > 0 ? "," : "") + items[i];
  }
  return json + "]";
}

std::string Strings(const std::vector<std::string>& texts) {
  std::vector<std::string> items;
  for (const std::string& text : texts) {
    items.push_back(JsonString(text));
  }
  return Array(items);
}

// FixedText gives plain decimals, which are JSON numbers as they are.
std::string Fixed(int32_t value) { return FixedText(value); }

std::string ControlJson(const Control& control, const ParamRecord& param) {
  const HostParam& p = param.record;
  std::vector<std::string> fields = {
      Field("index", std::to_string(control.index)),
      Field("key", JsonString(control.key)),
      Field("option", JsonString(std::string("--") + control.key)),
      Field("type", JsonString(ParamTypeName(p.type))),
      Field("label", JsonString(param.label())),
  };
  if (p.type == PARAM_TYPE_ANGLE) {
    fields.push_back(Field("default", Fixed(p.value)));
  } else if (p.type == PARAM_TYPE_SLIDER) {
    fields.push_back(Field("default", Fixed(p.defaultValue)));
    fields.push_back(Field("acceptedMin", Fixed(p.acceptedMin)));
    fields.push_back(Field("acceptedMax", Fixed(p.acceptedMax)));
    fields.push_back(Field("sliderMin", Fixed(p.sliderMin)));
    fields.push_back(Field("sliderMax", Fixed(p.sliderMax)));
    fields.push_back(Field("precision", std::to_string(p.precision)));
  } else if (p.type == PARAM_TYPE_CHECKBOX) {
    fields.push_back(
        Field("default", p.checkboxDefault != 0 ? "true" : "false"));
    fields.push_back(Field("text", JsonString(param.checkboxText)));
  }
  return Object(fields);
}

std::string ControlsJson(const ParamList& params) {
  std::vector<std::string> items;
  for (const Control& control : kControls) {
    const auto index = static_cast<size_t>(control.index);
    if (index < params.size() && params.at(index).record.type == control.type) {
      items.push_back(ControlJson(control, params.at(index)));
    }
  }
  return Array(items);
}

std::string HostJson() {
  return Object({
      Field("quality", Strings({"high", "draft"})),
      Field("downsample", Strings({"1/1", "1/2", "1/4"})),
      Field("background", JsonString("transparent")),
  });
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string json = "\"";
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const size_t length = Utf8Length(text, i);
      json += length == 0 ? std::string("\\ufffd")
                          : std::string(text.substr(i, length));
      i += length == 0 ? 1 : length;
      continue;
    }
    if (c == '"' || c == '\\') {
      json += '\\';
      json += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F || c == '<' || c == '>' || c == '&') {
      json += Escaped(c);
    } else {
      json += static_cast<char>(c);
    }
    ++i;
  }
  return json + "\"";
}

std::string LayerJson(const LayerInfo& layer) {
  return Object({
      Field("width", std::to_string(layer.width)),
      Field("height", std::to_string(layer.height)),
      Field("uploaded", layer.uploaded ? "true" : "false"),
  });
}

std::string ParamsJson(const ParamList& params, const LayerInfo& layer,
                       const PageInfo& info) {
  return Object({
             Field("params", ControlsJson(params)),
             Field("host", HostJson()),
             Field("layer", LayerJson(layer)),
             Field("renderOptions", Strings(info.renderOptions)),
             Field("globalArguments", Strings(info.globalArguments)),
             Field("input", JsonString(info.input)),
             Field(
                 "limits",
                 Object({
                     Field("uploadBytes", std::to_string(info.maxUploadBytes)),
                     Field("imageSide", std::to_string(info.maxImageSide)),
                     Field("imagePixels", std::to_string(info.maxImagePixels)),
                 })),
         }) +
         "\n";
}

}  // namespace standin::tool
