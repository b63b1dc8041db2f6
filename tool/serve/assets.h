// The preview page's files, built into the tool.
#pragma once

#include <span>
#include <string_view>

namespace orvane::tool {

struct PageAsset {
  std::string_view path;  // as requested, e.g. "/serve.js"
  std::string_view contentType;
  std::string_view body;
};

std::span<const PageAsset> PageAssets();

}  // namespace orvane::tool
