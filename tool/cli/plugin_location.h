// Where the tool finds its plug-in when no --plugin is given.
#pragma once

#include <filesystem>

namespace orvane::tool {

// The plug-in library that belongs to this copy of the tool, found from the
// tool's own location so that a build tree and an installed copy both work
// without settings:
//   - beside the tool (a build tree's bin/; on Windows orvane.dll sits next
//     to orvane.exe);
//   - the installed plug-in folder, relative to the tool's folder
//     (<prefix>/bin/orvane finds <prefix>/lib/orvane/liborvane.so).
// The first that exists is returned; when neither does, the one beside the
// tool, so that the message names a sensible place.
std::filesystem::path DefaultPluginPath();

}  // namespace orvane::tool
