// The size of a frame a front end works in: a host's frame, or the
// composition frame the layer is placed in.
#pragma once

#include <cstdint>

namespace orvane::frontend {

struct FrameSize {
  int32_t width = 0;
  int32_t height = 0;
};

}  // namespace orvane::frontend
