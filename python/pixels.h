// The module's pictures are rows of RGBA bytes (straight alpha), as the tool
// reads and writes PNG files; the host's images are ARGB pixels. These
// convert between the two, byte for byte.
#pragma once

#include <cstdint>
#include <memory>

#include "standin/session/image.h"

namespace standin::python {

// A picture its caller owns: width * height pixels of four bytes R, G, B, A,
// row after row with no gaps.
struct RgbaView {
  const uint8_t* data = nullptr;
  int32_t width = 0;
  int32_t height = 0;
};

// Makes image the view's picture, in image's own memory where it is large
// enough.
void CopyInto(const RgbaView& view, Image& image);
Image ImageFromRgba(const RgbaView& view);

// Whether the image holds exactly the view's pixels (so that a session can
// keep the source, and its area table, for the next frame).
bool SamePixels(const Image& image, const RgbaView& view);

// A picture of RGBA rows that owns its bytes (width * height * 4).
struct RgbaPixels {
  std::unique_ptr<uint8_t[]> data;
  int32_t width = 0;
  int32_t height = 0;
};

// The image's pixels as RGBA rows.
RgbaPixels RgbaOf(const Image& image);

}  // namespace standin::python
