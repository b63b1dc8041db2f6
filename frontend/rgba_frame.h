// Pictures between a host's RGBA frames (frei0r's RGBA8888, OBS's rows read
// back from the graphics card) and the effect's layers, through
// frontend/rgba.h or a front end's own conversion of a run of pixels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frontend/frame_size.h"
#include "host/effect_api.h"
#include "standin/session/image.h"

namespace orvane::frontend {

// A frame's rows, stride bytes apart (at least 4 bytes a pixel; a graphics
// card's surfaces may pad them). The bytes between rows are never touched.
struct ConstFrameRows {
  const uint8_t* data = nullptr;
  size_t stride = 0;
};
struct FrameRows {
  uint8_t* data = nullptr;
  size_t stride = 0;
};

// How a run of count pixels goes from the frame's RGBA bytes to the layer
// and back: ArgbFromRgba and RgbaFromArgb, or a front end's own that also
// changes how the frame holds alpha. Each pixel is read once and written
// once, so the frame's rows are written without being read.
using ToLayerRun = void (*)(const uint8_t* rgba, PixelARGB8* argb,
                            size_t count);
using ToFrameRun = void (*)(const PixelARGB8* argb, uint8_t* rgba,
                            size_t count);

// Each of these works on rows side by side, on up to threads threads (the
// host's loops; 1: on the caller alone).

// The frame as a layer of its size, in the layer's own memory when that is
// large enough.
void LayerFromFrame(ConstFrameRows frame, FrameSize size, standin::Image& layer,
                    int threads, ToLayerRun convert);
// The same for a frame of top-down rows without padding, RGBA as it is.
void LayerFromFrame(const uint32_t* frame, FrameSize size,
                    standin::Image& layer, int threads);

// Writes every pixel of the frame: the image's pixel (originX, originY) on
// the frame's (0, 0) where the image covers the frame, transparent black
// everywhere else.
void FrameFromImage(const standin::Image& image, int32_t originX,
                    int32_t originY, FrameRows frame, FrameSize size,
                    int threads, ToFrameRun convert);
void FrameFromImage(const standin::Image& image, int32_t originX,
                    int32_t originY, uint32_t* frame, FrameSize size,
                    int threads);

void ClearFrame(FrameRows frame, FrameSize size, int threads);
void ClearFrame(uint32_t* frame, FrameSize size, int threads);

}  // namespace orvane::frontend
