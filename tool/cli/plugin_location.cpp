/*
 * Finds the plug-in library by looking beside a given folder first and in the installed layout
 * second.
 */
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
    // Without the tool's own location there is no folder to search, so the bare file name is
    // returned.
    return kPluginFileName;
  }
  return PluginPathFrom(toolDir, ORVANE_PLUGIN_DIR_FROM_TOOL);
}

std::filesystem::path PluginPathFrom(const std::filesystem::path& folder,
                                     const std::filesystem::path& installed) {
  std::filesystem::path beside = folder / kPluginFileName;
  // Resolves ".." in the text alone: /opt/bin with ../lib/orvane gives a path in /opt/lib/orvane.
  std::filesystem::path placed =
      (folder / installed / kPluginFileName).lexically_normal();
  // With an error code, exists reports a failed lookup as false instead of throwing.
  std::error_code error;
  if (!std::filesystem::exists(beside, error) &&
      std::filesystem::exists(placed, error)) {
    return placed;
  }
  return beside;
}

}  // namespace standin::tool
