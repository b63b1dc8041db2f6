// What the preview page learns from the server, as JSON.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "standin/state/param_list.h"
#include "tool/serve/renderer.h"

namespace orvane::tool {

// What the page needs besides the parameters to show the command line and
// the limits.
struct PageInfo {
  std::vector<std::string> renderOptions;    // long options `render` accepts
  std::vector<std::string> globalArguments;  // e.g. --plugin FILE
  std::string input;                         // serve's INPUT, if any
  uint64_t maxUploadBytes = 0;
  int32_t maxImageSide = 0;
  int64_t maxImagePixels = 0;
};

// A JSON string literal as JsonText (tool/cli/json_text.h) writes it.
std::string JsonString(std::string_view text);

// The effect's controls (those `orvane render` can set), the host settings,
// the layer and the page info.
std::string ParamsJson(const standin::ParamList& params, const LayerInfo& layer,
                       const PageInfo& info);

std::string LayerJson(const LayerInfo& layer);

}  // namespace orvane::tool
