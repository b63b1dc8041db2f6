// The composition frame (the tool's `render --frame WxH [--at X,Y]`, the
// Python module's frame= and at=): a picture of a fixed size, the same for
// every frame of a sequence, with the layer placed in it as a host places a
// layer in its composition. The frame is what the host offers the effect
// as its extent, so the effect cuts its own box to it; the front end then
// pastes that box at its place in the frame.
#pragma once

#include <cstdint>
#include <optional>

#include "frontend/frame_size.h"
#include "host/effect_api.h"
#include "standin/session/image.h"

namespace orvane::frontend {

// The largest frame side: the effect's own largest output.
constexpr int32_t kMaxFrameSide = 30000;
constexpr int64_t kMaxFramePixels = int64_t{1} << 28;
// The layer's place lies within this many pixels of the frame's corner.
constexpr int32_t kMaxPlacement = int32_t{1} << 28;

// Where the layer's top-left corner lies in the frame, in frame pixels.
struct Placement {
  int32_t x = 0;
  int32_t y = 0;
};

// One frame at the rendered resolution.
struct Composition {
  int32_t width = 0;  // the picture written
  int32_t height = 0;
  int32_t x = 0;  // where the layer's pixel (0, 0) lies in it
  int32_t y = 0;

  // The frame in the layer's pixels: what the host offers the effect.
  ExtentRect Extent() const;
};

// The frame for a layer of the given full size, at 1/downsample: the frame's
// sides and the layer's place divided by the factor (sides rounded up, the
// place down). Without a placement the layer is centred (rounded towards
// the top-left).
Composition Compose(FrameSize frame, std::optional<Placement> at,
                    int32_t layerWidth, int32_t layerHeight, int downsample);

// The frame with the effect's output in it: the output's pixel (0, 0),
// whose layer origin is (originX, originY), lands at (x - originX,
// y - originY); what the output does not cover is transparent black.
standin::Image Paste(const standin::Image& output, int32_t originX,
                     int32_t originY, const Composition& frame);

}  // namespace orvane::frontend
