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

// "1/N": render at 1/N of the layer's size; N from 1 to kMaxDownsample.
int ParseDownsample(std::string_view text);

// "L,T,R,B": the extent the host offers, in layer pixels (full size),
// left < right and top < bottom, each within frontend::kMaxCanvasReach.
ExtentRect ParseCanvas(std::string_view text);

// A colour as frontend::ColourFromText reads it.
PixelARGB8 ParseColour(std::string_view text, const std::string& option);

struct FrameRange {
  int64_t first = 1;
  int64_t last = 1;
};

// "A-B" or "A", within frames 1 to frames.
FrameRange ParseRange(std::string_view text, int64_t frames);

}  // namespace orvane::tool
