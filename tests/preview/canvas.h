// A pixel buffer with guard pixels on every side and a row stride wider than
// the row, so that any write outside the drawable area shows up.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "host/effect_api.h"

namespace preview_test {

using Pixel = std::pair<int32_t, int32_t>;  // (x, y)

inline bool SamePixel(PixelARGB8 a, PixelARGB8 b) {
  return a.alpha == b.alpha && a.red == b.red && a.green == b.green &&
         a.blue == b.blue;
}

constexpr PixelARGB8 GUARD = {0x5a, 0xa5, 0x3c, 0xc3};
constexpr PixelARGB8 BACKGROUND = {0, 0, 0, 0};
constexpr PixelARGB8 BLACK = {255, 0, 0, 0};
constexpr PixelARGB8 WHITE = {255, 255, 255, 255};
constexpr PixelARGB8 RED = {255, 255, 0, 0};
constexpr PixelARGB8 GREEN = {255, 0, 255, 0};

class Canvas {
 public:
  static constexpr int32_t kGuard = 3;
  static constexpr int32_t kSlack = 5;  // stride beyond the row and guards

  Canvas(int32_t width, int32_t height, bool bottomUp = false)
      : width_(width),
        height_(height),
        stride_(width + 2 * kGuard + kSlack),
        rows_(height + 2 * kGuard),
        bottomUp_(bottomUp),
        storage_(static_cast<size_t>(stride_) * rows_, GUARD) {
    const int32_t firstRow = bottomUp ? kGuard + height - 1 : kGuard;
    buffer_.data = &storage_[static_cast<size_t>(firstRow) * stride_ + kGuard];
    buffer_.rowBytes = (bottomUp ? -stride_ : stride_) * 4;
    buffer_.width = width;
    buffer_.height = height;
    buffer_.extentHint = {0, 0, width, height};
    Clear(BACKGROUND);
  }

  PixelBuffer* buffer() { return &buffer_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }

  // Pixel (x, y) of the drawable area, or of the guards around it.
  PixelARGB8 At(int32_t x, int32_t y) const { return storage_[Index(x, y)]; }

  void Clear(PixelARGB8 colour) {
    for (int32_t y = 0; y < height_; ++y) {
      for (int32_t x = 0; x < width_; ++x) {
        storage_[Index(x, y)] = colour;
      }
    }
  }

  // Every pixel of the storage outside the drawable area still holds GUARD.
  bool GuardsIntact() const {
    for (int32_t row = 0; row < rows_; ++row) {
      for (int32_t col = 0; col < stride_; ++col) {
        const int32_t x = col - kGuard;
        const int32_t y = bottomUp_ ? kGuard + height_ - 1 - row : row - kGuard;
        const bool inside = x >= 0 && x < width_ && y >= 0 && y < height_;
        if (!inside &&
            !SamePixel(storage_[static_cast<size_t>(row) * stride_ + col],
                       GUARD)) {
          return false;
        }
      }
    }
    return true;
  }

  // Pixels of the drawable area that differ from `background`, row by row.
  std::vector<Pixel> Lit(PixelARGB8 background = BACKGROUND) const {
    std::vector<Pixel> lit;
    for (int32_t y = 0; y < height_; ++y) {
      for (int32_t x = 0; x < width_; ++x) {
        if (!SamePixel(At(x, y), background)) {
          lit.emplace_back(x, y);
        }
      }
    }
    return lit;
  }

  bool SameAs(const Canvas& other) const {
    return storage_.size() == other.storage_.size() &&
           std::memcmp(storage_.data(), other.storage_.data(),
                       storage_.size() * sizeof(PixelARGB8)) == 0;
  }

 private:
  size_t Index(int32_t x, int32_t y) const {
    const int32_t row = bottomUp_ ? kGuard + height_ - 1 - y : kGuard + y;
    return static_cast<size_t>(row) * stride_ + (kGuard + x);
  }

  int32_t width_;
  int32_t height_;
  int32_t stride_;
  int32_t rows_;
  bool bottomUp_;
  std::vector<PixelARGB8> storage_;
  PixelBuffer buffer_{};
};

// Pixels in row-major order without repeats, as Lit() lists them.
inline std::vector<Pixel> Sorted(std::vector<Pixel> pixels) {
  std::sort(pixels.begin(), pixels.end(), [](const Pixel& a, const Pixel& b) {
    return a.second != b.second ? a.second < b.second : a.first < b.first;
  });
  pixels.erase(std::unique(pixels.begin(), pixels.end()), pixels.end());
  return pixels;
}

}  // namespace preview_test
