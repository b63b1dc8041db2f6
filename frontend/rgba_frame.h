// Pictures between a host's RGBA frames (frei0r's RGBA8888, OBS's rows read
// back from the graphics card) and the effect's layers, through
// frontend/rgba.h. Frames are top-down rows without padding.
#pragma once

#include <cstdint>

#include "frontend/frame_size.h"
#include "standin/session/image.h"

namespace orvane::frontend {

// Each of these works on rows side by side, on up to threads threads (the
// host's loops; 1: on the caller alone).

// The frame as a layer of its size, in the layer's own memory when that is
// large enough.
void LayerFromFrame(const uint32_t* frame, FrameSize size,
                    standin::Image& layer, int threads);

// Writes every pixel of the frame: the image's pixel (originX, originY) on
// the frame's (0, 0) where the image covers the frame, transparent black
// everywhere else.
void FrameFromImage(const standin::Image& image, int32_t originX,
                    int32_t originY, uint32_t* frame, FrameSize size,
                    int threads);

void ClearFrame(uint32_t* frame, FrameSize size, int threads);

}  // namespace orvane::frontend
