// The render command's --frame WIDTHxHEIGHT and --at X,Y.
#pragma once

#include <string_view>

#include "frontend/composition.h"

namespace orvane::tool {

// "WIDTHxHEIGHT", each 1 to kMaxFrameSide, at most kMaxFramePixels in all.
// Throws std::invalid_argument naming --frame.
frontend::FrameSize ParseFrameSize(std::string_view text);

// "X,Y", whole numbers within kMaxPlacement. Throws std::invalid_argument
// naming --at.
frontend::Placement ParsePlacement(std::string_view text);

}  // namespace orvane::tool
