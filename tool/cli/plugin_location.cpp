#include "tool/cli/plugin_location.h"

#include <exception>

#include "frontend/plugin_search.h"
#include "standin/loader/plugin_library.h"

// The installed plug-in folder relative to the installed tool's folder; the
// build sets it from the install layout.
#ifndef ORVANE_PLUGIN_DIR_FROM_TOOL
#define ORVANE_PLUGIN_DIR_FROM_TOOL "../lib/orvane"
#endif

namespace orvane::tool {

std::filesystem::path DefaultPluginPath() {
  std::filesystem::path toolDir;
  try {
    toolDir = standin::ExecutablePath().parent_path();
  } catch (const std::exception&) {
    return standin::kPluginFileName;
  }
  return frontend::PluginPathFrom(toolDir, ORVANE_PLUGIN_DIR_FROM_TOOL);
}

}  // namespace orvane::tool
