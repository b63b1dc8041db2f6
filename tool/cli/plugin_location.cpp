#include "tool/cli/plugin_location.h"

#include <exception>
#include <system_error>

#include "standin/loader/plugin_library.h"

// The installed plug-in folder relative to the installed tool's folder; the
// build sets it from the install layout.
#ifndef ORVANE_PLUGIN_DIR_FROM_TOOL
#define ORVANE_PLUGIN_DIR_FROM_TOOL "../lib/orvane"
#endif

namespace standin::tool {

std::filesystem::path DefaultPluginPath() {
  std::filesystem::path toolDir;
  try {
    toolDir = ExecutablePath().parent_path();
  } catch (const std::exception&) {
    return kPluginFileName;
  }
  std::filesystem::path beside = toolDir / kPluginFileName;
  std::filesystem::path installed =
      (toolDir / ORVANE_PLUGIN_DIR_FROM_TOOL / kPluginFileName)
          .lexically_normal();
  std::error_code error;
  if (!std::filesystem::exists(beside, error) &&
      std::filesystem::exists(installed, error)) {
    return installed;
  }
  return beside;
}

}  // namespace standin::tool
