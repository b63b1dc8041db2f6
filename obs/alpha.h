// OBS hands filters premultiplied pixels (its sources draw premultiplied,
// and the filter chain blends as such); the effect, like every front end
// here, works on straight alpha. These convert between the two, exactly:
// straight colours are the nearest to premultiplied / alpha, premultiplied
// ones the nearest to straight x alpha, so that a premultiplied pixel made
// straight and premultiplied again is the same pixel (an untouched card
// gives the source back unchanged).
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/effect_api.h"

namespace orvane::obs {

// round(premultiplied x 255 / alpha), at most 255; 0 for alpha 0.
uint8_t StraightChannel(uint8_t premultiplied, uint8_t alpha);
// round(straight x alpha / 255).
uint8_t PremultipliedChannel(uint8_t straight, uint8_t alpha);

// Runs of count pixels between OBS's RGBA bytes and the layer's A, R, G, B
// (frontend/rgba_frame's ToLayerRun and ToFrameRun), the byte order and
// the alpha changed in the one pass.

// Premultiplied R, G, B, A bytes to straight A, R, G, B.
void StraightFromPremultiplied(const uint8_t* rgba, PixelARGB8* argb,
                               size_t count);
// Straight A, R, G, B to premultiplied R, G, B, A bytes.
void PremultipliedFromStraight(const PixelARGB8* argb, uint8_t* rgba,
                               size_t count);

}  // namespace orvane::obs
