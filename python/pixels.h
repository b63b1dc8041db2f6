// The module's pictures are rows of bytes in the caller's channel order
// (R, G, B, A by default; B, G, R, A as OpenCV keeps them; three channels
// for pictures without alpha), straight alpha, as the tool reads and writes
// PNG files; the host's images are ARGB pixels. These convert between the
// two, byte for byte.
#pragma once

#include <cstdint>
#include <memory>

#include "standin/session/image.h"

namespace orvane::python {

using standin::Image;

// Where each channel sits among a pixel's bytes.
struct ChannelOrder {
  int32_t channels = 4;  // bytes per pixel: 4, or 3 without alpha
  int32_t red = 0;
  int32_t green = 1;
  int32_t blue = 2;
  int32_t alpha = 3;  // unused when channels is 3: the picture is opaque

  bool HasAlpha() const { return channels == 4; }
  bool operator==(const ChannelOrder&) const = default;
};

constexpr ChannelOrder kRgba{4, 0, 1, 2, 3};
constexpr ChannelOrder kBgra{4, 2, 1, 0, 3};
constexpr ChannelOrder kRgb{3, 0, 1, 2, 3};
constexpr ChannelOrder kBgr{3, 2, 1, 0, 3};

// The same order with alpha: what a picture given in `order` comes back in.
ChannelOrder WithAlpha(const ChannelOrder& order);

// A picture its caller owns: width * height pixels of order.channels bytes,
// row after row with no gaps.
struct PixelView {
  const uint8_t* data = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  ChannelOrder order = kRgba;
};

// Makes image the view's picture, in image's own memory where it is large
// enough.
void CopyInto(const PixelView& view, Image& image);
Image ImageFrom(const PixelView& view);

// Whether the image holds exactly the view's pixels (so that a session can
// keep the source, and its area table, for the next frame).
bool SamePixels(const Image& image, const PixelView& view);

// A picture that owns its bytes (width * height * order.channels).
struct OwnedPixels {
  std::unique_ptr<uint8_t[]> data;
  int32_t width = 0;
  int32_t height = 0;
  ChannelOrder order = kRgba;
};

// The image's pixels in order, which has alpha.
OwnedPixels PixelsOf(const Image& image, const ChannelOrder& order);

}  // namespace orvane::python
