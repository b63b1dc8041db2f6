// The tool's exit codes.
#pragma once

namespace orvane::tool {

constexpr int kExitOk = 0;
constexpr int kExitRefused = 1;  // the plug-in refused, or cannot be used
constexpr int kExitUsage = 2;    // bad command line
constexpr int kExitInput = 3;    // an input file could not be read
constexpr int kExitOutput = 4;   // the output could not be written

}  // namespace orvane::tool
