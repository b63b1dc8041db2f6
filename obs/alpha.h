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

#include "standin/session/image.h"

namespace orvane::obs {

// round(premultiplied x 255 / alpha), at most 255; 0 for alpha 0.
uint8_t StraightChannel(uint8_t premultiplied, uint8_t alpha);
// round(straight x alpha / 255).
uint8_t PremultipliedChannel(uint8_t straight, uint8_t alpha);

// Each of these works on rows side by side, on up to threads threads.

// The layer's premultiplied pixels made straight, in place.
void StraightenLayer(standin::Image& layer, int threads);

// width x height RGBA pixels, rows stride bytes apart, premultiplied in
// place.
void PremultiplyRows(uint8_t* rows, size_t stride, int32_t width,
                     int32_t height, int threads);

}  // namespace orvane::obs
