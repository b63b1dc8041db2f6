// What the golden renders (tests/golden/) and the benchmarks share: the
// test pictures and the digest of a rendered frame. Header only, so that a
// test needs neither the benchmarks' library nor their heap counter.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "standin/session/image.h"
#include "standin/session/session.h"

namespace golden {

// FNV-1a 64 over 64-bit words (offset basis 14695981039346656037, prime
// 1099511628211: h = (h ^ word) * prime): first the image's width and
// height and the origin's x and y, each as a 32-bit unsigned value, then
// every pixel in row order as alpha | red << 8 | green << 16 | blue << 24.
// Any changed bit of the picture, its size or its origin changes it.
inline uint64_t FrameDigest(const standin::FrameResult& result) {
  uint64_t h = 14695981039346656037ull;
  const auto mix = [&h](uint64_t v) {
    h ^= v;
    h *= 1099511628211ull;
  };
  mix(static_cast<uint32_t>(result.image.width));
  mix(static_cast<uint32_t>(result.image.height));
  mix(static_cast<uint32_t>(result.originX));
  mix(static_cast<uint32_t>(result.originY));
  for (const PixelARGB8& p : result.image.pixels) {
    mix(uint64_t{p.alpha} | uint64_t{p.red} << 8 | uint64_t{p.green} << 16 |
        uint64_t{p.blue} << 24);
  }
  return h;
}

// An opaque picture with fine detail in every direction (rings, a diagonal
// grid and a colour ramp), so that a shrunk card aliases unless filtered.
inline standin::Image MakeTestPicture(int32_t width, int32_t height) {
  const auto byte = [](double v) {
    return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
  };
  standin::Image image = standin::Image::Blank(width, height);
  const double cx = width * 0.5;
  const double cy = height * 0.5;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const double dx = x - cx;
      const double dy = y - cy;
      const double rings = std::cos((dx * dx + dy * dy) * 0.0015);
      const bool grid = ((x + y) / 3 + (x - y + 3 * height) / 3) % 2 == 0;
      PixelARGB8& p = image.at(x, y);
      p.alpha = 255;
      p.red = byte(127.5 + 127.5 * rings);
      p.green = grid ? byte(255.0 * x / width) : 16;
      p.blue = byte(255.0 * y / height);
    }
  }
  return image;
}

// The test picture with alpha falling off toward the right and fully
// transparent bands, so that weighting by alpha matters.
inline standin::Image MakeFadingPicture(int32_t width, int32_t height) {
  standin::Image image = MakeTestPicture(width, height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      PixelARGB8& p = image.at(x, y);
      p.alpha =
          (x / 7) % 11 == 0 ? 0 : static_cast<uint8_t>(255 - x * 200 / width);
    }
  }
  return image;
}

}  // namespace golden
