/*
 * Converts between the caller's byte pictures and the host's ARGB images, and compares the two.
 * Incoming pixels go through one per-pixel read that fills in missing alpha, outgoing ones through
 * a write that needs four channels. Plain RGBA order skips both loops for the frontend's bulk
 * converters.
 */
#include "python/pixels.h"

#include <cstring>

#include "frontend/rgba.h"

namespace orvane::python {
namespace {

size_t PixelCount(int32_t width, int32_t height) {
  // Widened before multiplying: 65536 x 65536 would overflow in 32 bits. Negative sizes would turn
  // into huge counts.
  return static_cast<size_t>(width) * static_cast<size_t>(height);
}

PixelARGB8 Read(const uint8_t* p, const ChannelOrder& order) {
  // With three channels p[3] is already the next pixel's first byte, or past the end after the
  // last pixel.
  const uint8_t alpha = order.HasAlpha() ? p[order.alpha] : uint8_t{255};
  return {alpha, p[order.red], p[order.green], p[order.blue]};
}

void Write(const PixelARGB8& pixel, uint8_t* p, const ChannelOrder& order) {
  p[order.red] = pixel.red;
  p[order.green] = pixel.green;
  p[order.blue] = pixel.blue;
  p[order.alpha] = pixel.alpha;
}

}  // namespace

ChannelOrder WithAlpha(const ChannelOrder& order) {
  ChannelOrder withAlpha = order;
  // The alpha index must already be a free place: kBgr carries 3, so it becomes exactly kBgra.
  withAlpha.channels = 4;
  return withAlpha;
}

void CopyInto(const PixelView& view, Image& image) {
  image.width = view.width;
  image.height = view.height;
  const size_t count = PixelCount(view.width, view.height);
  const auto step = static_cast<size_t>(view.order.channels);
  image.pixels.resize(count);
  if (view.order == kRgba) {
    orvane::frontend::ArgbFromRgba(view.data, image.pixels.data(), count);
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    image.pixels[i] = Read(view.data + step * i, view.order);
  }
}

Image ImageFrom(const PixelView& view) {
  Image image;
  CopyInto(view, image);
  return image;
}

bool SamePixels(const Image& image, const PixelView& view) {
  // Equal counts are not enough: 2 x 3 and 3 x 2 both hold six pixels.
  if (image.width != view.width || image.height != view.height) {
    return false;
  }
  const size_t count = PixelCount(view.width, view.height);
  const auto step = static_cast<size_t>(view.order.channels);
  for (size_t i = 0; i < count; ++i) {
    const PixelARGB8 pixel = Read(view.data + step * i, view.order);
    // Alpha counts too, so a three-channel view matches only an image that is opaque throughout.
    if (std::memcmp(&pixel, &image.pixels[i], sizeof pixel) != 0) {
      return false;
    }
  }
  return true;
}

OwnedPixels PixelsOf(const Image& image, const ChannelOrder& order) {
  OwnedPixels owned;
  owned.width = image.width;
  owned.height = image.height;
  owned.order = WithAlpha(order);
  const size_t count = PixelCount(image.width, image.height);
  constexpr size_t kStep = 4;
  // Every byte is written below.
  owned.data = std::make_unique_for_overwrite<uint8_t[]>(kStep * count);
  // kRgb input also lands here, since WithAlpha has made it kRgba.
  if (owned.order == kRgba) {
    orvane::frontend::RgbaFromArgb(image.pixels.data(), owned.data.get(),
                                   count);
    return owned;
  }
  for (size_t i = 0; i < count; ++i) {
    Write(image.pixels[i], owned.data.get() + kStep * i, owned.order);
  }
  return owned;
}

}  // namespace orvane::python
