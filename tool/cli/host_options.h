// The host settings of `orvane render` as the command line writes them:
// resolution, canvas, background colour and the frames to render. Each
// parser throws std::invalid_argument naming its option.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/effect_api.h"

namespace orvane::tool {

constexpr int kMaxDownsample = 64;
constexpr int64_t kMaxFrames = 1'000'000;
// Canvas edges lie within this many pixels of the layer's corner.
constexpr int32_t kMaxCanvasReach = int32_t{1} << 28;

// "1/N": render at 1/N of the layer's size; N from 1 to kMaxDownsample.
int ParseDownsample(std::string_view text);

// "L,T,R,B": the extent the host offers, in layer pixels (full size),
// left < right and top < bottom.
ExtentRect ParseCanvas(std::string_view text);

// #RRGGBB (opaque), #AARRGGBB, or one of: transparent, black, white, grey
// (gray), red, green, blue. Letters in any case.
PixelARGB8 ParseColour(std::string_view text, const std::string& option);

struct FrameRange {
  int64_t first = 1;
  int64_t last = 1;
};

// "A-B" or "A", within frames 1 to frames.
FrameRange ParseRange(std::string_view text, int64_t frames);

}  // namespace orvane::tool
