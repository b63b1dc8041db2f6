/*
 * Copies pixels between frames whose rows may be padded and images whose rows are packed, one row
 * per ParallelFor step. A row's place follows from its index alone and no two rows write the same
 * pixels, so they can run in any order. The uint32_t overloads describe their frame as rows with a
 * stride of width times 4 and pass it to the general ones.
 */
#include "frontend/rgba_frame.h"

#include <algorithm>
#include <cstring>

#include "frontend/rgba.h"
#include "standin/threads/parallel_for.h"

namespace orvane::frontend {
namespace {

constexpr size_t kPixelBytes = 4;

size_t RowBytes(FrameSize size) {
  return static_cast<size_t>(size.width) * kPixelBytes;
}

FrameRows PackedRows(uint32_t* frame, FrameSize size) {
  return FrameRows{reinterpret_cast<uint8_t*>(frame), RowBytes(size)};
}

// Calls rowWork(y) for every row of the frame, rows side by side.
template <typename RowWork>
void ForEachRow(FrameSize size, int threads, const RowWork& rowWork) {
  // With noexcept, an exception from rowWork ends the program instead of leaving the loop body.
  standin::ParallelFor(size.height, {.threads = threads},
                       [&](int64_t y) noexcept { rowWork(y); });
}

}  // namespace

void LayerFromFrame(ConstFrameRows frame, FrameSize size, standin::Image& layer,
                    int threads, ToLayerRun convert) {
  layer.width = size.width;
  layer.height = size.height;
  // Must come before data() is taken below, since growing the vector can move its pixels. Old
  // contents need no clearing: the rows overwrite every pixel.
  layer.pixels.resize(static_cast<size_t>(size.width) *
                      static_cast<size_t>(size.height));
  const auto width = static_cast<size_t>(size.width);
  PixelARGB8* const pixels = layer.pixels.data();
  ForEachRow(size, threads, [&](int64_t y) {
    const auto row = static_cast<size_t>(y);
    convert(frame.data + row * frame.stride, pixels + row * width, width);
  });
}

void LayerFromFrame(const uint32_t* frame, FrameSize size,
                    standin::Image& layer, int threads) {
  LayerFromFrame(
      ConstFrameRows{reinterpret_cast<const uint8_t*>(frame), RowBytes(size)},
      size, layer, threads, ArgbFromRgba);
}

void FrameFromImage(const standin::Image& image, int32_t originX,
                    int32_t originY, FrameRows frame, FrameSize size,
                    int threads, ToFrameRun convert) {
  // The frame's columns [left, right) and rows [top, bottom) that the image
  // covers; 64-bit so that no origin can overflow.
  const int64_t left = std::clamp<int64_t>(-int64_t{originX}, 0, size.width);
  // Using left as the lower bound keeps the range from turning negative. With an image 100 wide
  // and a frame 50 wide, originX -10 gives columns 10 to 50; originX 120 gives left 0 and -20
  // clamped to 0, so no column is covered.
  const int64_t right =
      std::clamp<int64_t>(int64_t{image.width} - originX, left, size.width);
  const int64_t top = std::clamp<int64_t>(-int64_t{originY}, 0, size.height);
  const int64_t bottom =
      std::clamp<int64_t>(int64_t{image.height} - originY, top, size.height);
  const size_t rowBytes = RowBytes(size);
  ForEachRow(size, threads, [&](int64_t y) {
    uint8_t* row = frame.data + static_cast<size_t>(y) * frame.stride;
    if (y < top || y >= bottom) {
      std::memset(row, 0, rowBytes);
      return;
    }
    const auto before = static_cast<size_t>(left);
    const auto covered = static_cast<size_t>(right - left);
    std::memset(row, 0, before * kPixelBytes);
    // With nothing covered, left + originX can lie outside the image's row (120 in a row of 100),
    // so no pixel address is formed.
    if (covered > 0) {
      // Since y is within top and bottom, y + originY is a valid image row; the sum is 64-bit
      // because y is.
      const PixelARGB8* from =
          &image.pixels[static_cast<size_t>(y + originY) *
                            static_cast<size_t>(image.width) +
                        static_cast<size_t>(left + originX)];
      convert(from, row + before * kPixelBytes, covered);
    }
    const size_t after = (before + covered) * kPixelBytes;
    std::memset(row + after, 0, rowBytes - after);
  });
}

void FrameFromImage(const standin::Image& image, int32_t originX,
                    int32_t originY, uint32_t* frame, FrameSize size,
                    int threads) {
  FrameFromImage(image, originX, originY, PackedRows(frame, size), size,
                 threads, RgbaFromArgb);
}

void ClearFrame(FrameRows frame, FrameSize size, int threads) {
  const size_t rowBytes = RowBytes(size);
  ForEachRow(size, threads, [&](int64_t y) {
    // Cleared row by row, as one block would also overwrite the padding between rows.
    std::memset(frame.data + static_cast<size_t>(y) * frame.stride, 0,
                rowBytes);
  });
}

void ClearFrame(uint32_t* frame, FrameSize size, int threads) {
  ClearFrame(PackedRows(frame, size), size, threads);
}

}  // namespace orvane::frontend
