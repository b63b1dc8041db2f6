/*
 * Creates zeroed pictures, addresses their pixels row by row and describes them as a PixelBuffer
 * that borrows the memory.
 */
#include "standin/session/image.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace standin {

Image Image::Blank(int32_t width, int32_t height) {
  if (width < 0 || height < 0) {
    throw std::invalid_argument("image size must not be negative");
  }
  Image image;
  image.width = width;
  image.height = height;
  // Both factors are widened before multiplying: 50000 x 50000 pixels would overflow int32_t.
  image.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  return image;
}

// With a width of 4, (1, 2) is element 9. The range check covers the final index alone, so the
// caller keeps x below the width.
PixelARGB8& Image::at(int32_t x, int32_t y) {
  return pixels.at(static_cast<size_t>(y) * static_cast<size_t>(width) +
                   static_cast<size_t>(x));
}

const PixelARGB8& Image::at(int32_t x, int32_t y) const {
  return pixels.at(static_cast<size_t>(y) * static_cast<size_t>(width) +
                   static_cast<size_t>(x));
}

PixelBuffer BufferOf(Image& image) {
  // rowBytes is an int32_t, so the width is tested by division before the multiplication could
  // overflow.
  if (image.width > INT32_MAX / static_cast<int32_t>(sizeof(PixelARGB8))) {
    throw std::length_error("image too wide for a pixel buffer");
  }
  PixelBuffer buffer{};
  // The buffer does not own the pixels: it must not be used after the image's vector is resized or
  // destroyed.
  buffer.data = image.pixels.empty() ? nullptr : image.pixels.data();
  buffer.rowBytes = image.width * static_cast<int32_t>(sizeof(PixelARGB8));
  buffer.width = image.width;
  buffer.height = image.height;
  buffer.extentHint = {0, 0, image.width, image.height};
  return buffer;
}

}  // namespace standin
