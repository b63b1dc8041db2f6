// A pixel buffer as a hostile host hands it out: guard bytes before the first
// and after the last row, a gap of unused bytes after every row (a row stride
// larger than width x 4), and rows stored top-down or bottom-up (a negative
// stride). Every byte that is not a pixel holds a pattern, so a single byte
// written outside the picture or past a row's width shows up in Damage().
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/effect_api.h"

namespace fake {

enum class RowOrder { kTopDown, kBottomUp };

struct BufferShape {
  int32_t width = 0;
  int32_t height = 0;
  int32_t gapBytes = 12;  // unused bytes after each row's pixels
  RowOrder order = RowOrder::kTopDown;
  bool nullWhenEmpty = false;  // a 0-pixel buffer gets no data pointer
};

inline bool SamePixel(PixelARGB8 a, PixelARGB8 b) {
  return a.alpha == b.alpha && a.red == b.red && a.green == b.green &&
         a.blue == b.blue;
}

// Pictures compared pixel by pixel (a pixel has no padding bytes).
inline bool SamePictures(const std::vector<PixelARGB8>& a,
                         const std::vector<PixelARGB8>& b) {
  return a.size() == b.size() &&
         (a.empty() ||
          std::memcmp(a.data(), b.data(), a.size() * sizeof(PixelARGB8)) == 0);
}

class GuardedBuffer {
 public:
  static constexpr size_t kGuardBytes = 64;

  explicit GuardedBuffer(const BufferShape& shape,
                         PixelARGB8 fill = PixelARGB8{0, 0, 0, 0})
      : shape_(shape),
        stride_(static_cast<size_t>(shape.width) * 4 +
                static_cast<size_t>(shape.gapBytes)),
        storage_(2 * kGuardBytes +
                 stride_ * static_cast<size_t>(shape.height)) {
    for (size_t i = 0; i < storage_.size(); ++i) {
      storage_[i] = Pattern(i);
    }
    const bool bottomUp = shape.order == RowOrder::kBottomUp;
    const size_t firstRow = bottomUp && shape.height > 0
                                ? static_cast<size_t>(shape.height - 1)
                                : 0;
    const bool empty = shape.width == 0 || shape.height == 0;
    buffer_.data = empty && shape.nullWhenEmpty
                       ? nullptr
                       : storage_.data() + kGuardBytes + firstRow * stride_;
    const auto stride = static_cast<int32_t>(stride_);
    buffer_.rowBytes = bottomUp ? -stride : stride;
    buffer_.width = shape.width;
    buffer_.height = shape.height;
    buffer_.extentHint = ExtentRect{0, 0, shape.width, shape.height};
    for (int32_t y = 0; y < shape.height; ++y) {
      for (int32_t x = 0; x < shape.width; ++x) {
        Set(x, y, fill);
      }
    }
  }

  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  PixelBuffer* buffer() { return &buffer_; }
  const PixelBuffer* buffer() const { return &buffer_; }
  int32_t width() const { return shape_.width; }
  int32_t height() const { return shape_.height; }

  PixelARGB8 At(int32_t x, int32_t y) const {
    PixelARGB8 p;
    std::memcpy(&p, storage_.data() + Offset(x, y), sizeof p);
    return p;
  }

  void Set(int32_t x, int32_t y, PixelARGB8 p) {
    std::memcpy(storage_.data() + Offset(x, y), &p, sizeof p);
  }

  // The picture, row by row from the top, without gaps.
  std::vector<PixelARGB8> Pixels() const {
    std::vector<PixelARGB8> pixels;
    pixels.reserve(static_cast<size_t>(shape_.width) *
                   static_cast<size_t>(shape_.height));
    for (int32_t y = 0; y < shape_.height; ++y) {
      for (int32_t x = 0; x < shape_.width; ++x) {
        pixels.push_back(At(x, y));
      }
    }
    return pixels;
  }

  // Where a byte outside the picture changed; empty when none did.
  std::string Damage() const {
    const size_t rowPixels = static_cast<size_t>(shape_.width) * 4;
    for (size_t i = 0; i < storage_.size(); ++i) {
      if (IsPixelByte(i, rowPixels) || storage_[i] == Pattern(i)) {
        continue;
      }
      if (i < kGuardBytes) {
        return "guard byte " + std::to_string(kGuardBytes - i) +
               " before the buffer was written";
      }
      const size_t inRows = i - kGuardBytes;
      if (inRows >= stride_ * static_cast<size_t>(shape_.height)) {
        return "guard byte " +
               std::to_string(inRows - stride_ * shape_.height) +
               " after the buffer was written";
      }
      return "gap byte " + std::to_string(inRows % stride_ - rowPixels) +
             " after stored row " + std::to_string(inRows / stride_) +
             " was written";
    }
    return {};
  }

 private:
  static uint8_t Pattern(size_t i) {
    return static_cast<uint8_t>(0xA5 ^ (i * 29) ^ (i >> 8));
  }

  bool IsPixelByte(size_t i, size_t rowPixels) const {
    if (i < kGuardBytes) {
      return false;
    }
    const size_t inRows = i - kGuardBytes;
    if (inRows >= stride_ * static_cast<size_t>(shape_.height)) {
      return false;
    }
    return inRows % stride_ < rowPixels;
  }

  size_t Offset(int32_t x, int32_t y) const {
    const size_t storedRow = shape_.order == RowOrder::kBottomUp
                                 ? static_cast<size_t>(shape_.height - 1 - y)
                                 : static_cast<size_t>(y);
    return kGuardBytes + storedRow * stride_ + static_cast<size_t>(x) * 4;
  }

  BufferShape shape_;
  size_t stride_;
  std::vector<uint8_t> storage_;
  PixelBuffer buffer_{};
};

}  // namespace fake
