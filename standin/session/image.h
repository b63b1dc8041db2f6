// An owning ARGB8 picture and the host's view of it as a PixelBuffer.
#pragma once

#include <cstdint>
#include <vector>

#include "host/effect_api.h"

namespace standin {

struct Image {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<PixelARGB8> pixels;  // row-major, width * height

  // A transparent black picture; sizes must not be negative.
  static Image Blank(int32_t width, int32_t height);

  PixelARGB8& at(int32_t x, int32_t y);
  const PixelARGB8& at(int32_t x, int32_t y) const;
};

// A top-down buffer over the image's pixels, its extent hint the whole image.
PixelBuffer BufferOf(Image& image);

}  // namespace standin
