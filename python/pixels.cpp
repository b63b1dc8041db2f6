/*
 * Converts pictures between RGBA bytes and ARGB pixels one pixel at a time; both directions share
 * one pixel count and one pair of byte-order helpers, so a round trip gives back the same bytes.
 */
#include "python/pixels.h"

#include <cstring>

namespace standin::python {
namespace {

constexpr size_t kChannels = 4;

// Widens each side before multiplying, so 50000 x 50000 is not computed in 32-bit int, where it
// would overflow.
size_t PixelCount(int32_t width, int32_t height) {
  return static_cast<size_t>(width) * static_cast<size_t>(height);
}

// Alpha moves from last to first: bytes 10, 20, 30, 255 become {255, 10, 20, 30}.
PixelARGB8 FromRgba(const uint8_t* p) { return {p[3], p[0], p[1], p[2]}; }

void ToRgba(const PixelARGB8& pixel, uint8_t* p) {
  p[0] = pixel.red;
  p[1] = pixel.green;
  p[2] = pixel.blue;
  p[3] = pixel.alpha;
}

}  // namespace

void CopyInto(const RgbaView& view, Image& image) {
  image.width = view.width;
  image.height = view.height;
  const size_t count = PixelCount(view.width, view.height);
  image.pixels.resize(count);
  for (size_t i = 0; i < count; ++i) {
    image.pixels[i] = FromRgba(view.data + kChannels * i);
  }
}

Image ImageFromRgba(const RgbaView& view) {
  Image image;
  CopyInto(view, image);
  return image;
}

bool SamePixels(const Image& image, const RgbaView& view) {
  // Both sides must match, since 2 x 3 and 3 x 2 have equal counts.
  if (image.width != view.width || image.height != view.height) {
    return false;
  }
  const size_t count = PixelCount(view.width, view.height);
  for (size_t i = 0; i < count; ++i) {
    const PixelARGB8 pixel = FromRgba(view.data + kChannels * i);
    // Colour counts even where alpha is zero.
    if (std::memcmp(&pixel, &image.pixels[i], sizeof pixel) != 0) {
      return false;
    }
  }
  return true;
}

RgbaPixels RgbaOf(const Image& image) {
  RgbaPixels rgba;
  rgba.width = image.width;
  rgba.height = image.height;
  // image.pixels must hold at least this many entries.
  const size_t count = PixelCount(image.width, image.height);
  // Every byte is written below.
  rgba.data = std::make_unique_for_overwrite<uint8_t[]>(kChannels * count);
  for (size_t i = 0; i < count; ++i) {
    ToRgba(image.pixels[i], rgba.data.get() + kChannels * i);
  }
  return rgba;
}

}  // namespace standin::python
