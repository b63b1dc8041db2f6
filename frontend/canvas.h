// The canvas: the extent a front end offers the effect in layer pixels when
// its user names one (the tool's --canvas, the Python module's canvas=).
#pragma once

#include <cstdint>

namespace orvane::frontend {

// A canvas's edges lie within this many pixels of the layer's corner.
constexpr int32_t kMaxCanvasReach = int32_t{1} << 28;

}  // namespace orvane::frontend
