// Pictures outside the host (PNG and JPEG files as their codecs hand them
// over, frei0r's and OBS's frames) keep a pixel's bytes as R, G, B, A; the
// host's images as A, R, G, B (PixelARGB8). Both hold straight alpha, so
// the change is a byte rotation that loses nothing. Every front end
// converts with these two.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/effect_api.h"

namespace orvane::frontend {

// count pixels of R, G, B, A bytes to A, R, G, B.
void ArgbFromRgba(const uint8_t* rgba, PixelARGB8* argb, size_t count);

// count pixels of A, R, G, B to R, G, B, A bytes.
void RgbaFromArgb(const PixelARGB8* argb, uint8_t* rgba, size_t count);

}  // namespace orvane::frontend
