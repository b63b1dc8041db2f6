#include "frontend/rgba_frame.h"

#include <algorithm>

#include "frontend/rgba.h"
#include "standin/threads/parallel_for.h"

namespace orvane::frontend {
namespace {

size_t Pixels(FrameSize size) {
  return static_cast<size_t>(size.width) * static_cast<size_t>(size.height);
}

// Calls rowWork(y) for every row of the frame, rows side by side.
template <typename RowWork>
void ForEachRow(FrameSize size, int threads, const RowWork& rowWork) {
  standin::ParallelFor(size.height, {.threads = threads},
                       [&](int64_t y) noexcept { rowWork(y); });
}

}  // namespace

void LayerFromFrame(const uint32_t* frame, FrameSize size,
                    standin::Image& layer, int threads) {
  layer.width = size.width;
  layer.height = size.height;
  layer.pixels.resize(Pixels(size));
  const auto width = static_cast<size_t>(size.width);
  PixelARGB8* const pixels = layer.pixels.data();
  ForEachRow(size, threads, [&](int64_t y) {
    const size_t first = static_cast<size_t>(y) * width;
    ArgbFromRgba(reinterpret_cast<const uint8_t*>(frame + first),
                 pixels + first, width);
  });
}

void FrameFromImage(const standin::Image& image, int32_t originX,
                    int32_t originY, uint32_t* frame, FrameSize size,
                    int threads) {
  // The frame's columns [left, right) and rows [top, bottom) that the image
  // covers; 64-bit so that no origin can overflow.
  const int64_t left = std::clamp<int64_t>(-int64_t{originX}, 0, size.width);
  const int64_t right =
      std::clamp<int64_t>(int64_t{image.width} - originX, left, size.width);
  const int64_t top = std::clamp<int64_t>(-int64_t{originY}, 0, size.height);
  const int64_t bottom =
      std::clamp<int64_t>(int64_t{image.height} - originY, top, size.height);
  const auto width = static_cast<size_t>(size.width);
  ForEachRow(size, threads, [&](int64_t y) {
    uint32_t* row = frame + static_cast<size_t>(y) * width;
    if (y < top || y >= bottom) {
      std::fill_n(row, width, 0u);
      return;
    }
    std::fill_n(row, static_cast<size_t>(left), 0u);
    const PixelARGB8* from =
        &image.pixels[static_cast<size_t>(y + originY) *
                          static_cast<size_t>(image.width) +
                      static_cast<size_t>(left + originX)];
    RgbaFromArgb(from, reinterpret_cast<uint8_t*>(row + left),
                 static_cast<size_t>(right - left));
    std::fill(row + right, row + width, 0u);
  });
}

void ClearFrame(uint32_t* frame, FrameSize size, int threads) {
  const auto width = static_cast<size_t>(size.width);
  ForEachRow(size, threads, [&](int64_t y) {
    std::fill_n(frame + static_cast<size_t>(y) * width, width, 0u);
  });
}

}  // namespace orvane::frontend
