// A layer at reduced resolution, the way a host prepares it for a half- or
// quarter-resolution render.
#pragma once

#include "host/effect_api.h"
#include "standin/session/image.h"

namespace orvane::tool {

// The picture at 1/factor of its size (each side rounded up): every pixel
// is the mean of a factor x factor block (smaller at the right and bottom
// edges), its colour weighted by alpha:
//
//   alpha  = round(sum a / n)
//   colour = round(sum (c * a) / sum a)      where sum a > 0
//   colour = round(sum c / n)                where every a is 0
//
// with halves rounded up, all in exact integers. factor 1 gives the picture
// back unchanged.
standin::Image Downsample(const standin::Image& full, int factor);

// A rectangle of layer pixels at full size in the pixels of the reduced
// layer: left and top rounded down, right and bottom up, so it covers at
// least as much.
ExtentRect DownsampleExtent(const ExtentRect& full, int factor);

}  // namespace orvane::tool
