#include "obs/alpha.h"

#include <array>

#include "standin/threads/parallel_for.h"

namespace orvane::obs {
namespace {

// StraightChannel for every alpha and premultiplied value: a division per
// channel would cost more than the rest of a frame's conversions.
using StraightTable = std::array<std::array<uint8_t, 256>, 256>;

constexpr uint8_t ComputeStraight(unsigned premultiplied, unsigned alpha) {
  if (alpha == 0) {
    return 0;
  }
  // Nearest to premultiplied * 255 / alpha, halves up.
  const unsigned straight = (premultiplied * 255u * 2u + alpha) / (2u * alpha);
  return static_cast<uint8_t>(straight > 255u ? 255u : straight);
}

const StraightTable& Straight() {
  static const StraightTable table = [] {
    StraightTable made{};
    for (unsigned alpha = 0; alpha < 256; ++alpha) {
      for (unsigned value = 0; value < 256; ++value) {
        made[alpha][value] = ComputeStraight(value, alpha);
      }
    }
    return made;
  }();
  return table;
}

template <typename RowWork>
void ForEachRow(int32_t height, int threads, const RowWork& rowWork) {
  standin::ParallelFor(height, {.threads = threads},
                       [&](int64_t y) noexcept { rowWork(y); });
}

}  // namespace

uint8_t StraightChannel(uint8_t premultiplied, uint8_t alpha) {
  return Straight()[alpha][premultiplied];
}

uint8_t PremultipliedChannel(uint8_t straight, uint8_t alpha) {
  // straight * alpha / 255 is never an exact half, so this is the nearest.
  return static_cast<uint8_t>((unsigned{straight} * alpha + 127u) / 255u);
}

void StraightenLayer(standin::Image& layer, int threads) {
  const StraightTable& table = Straight();
  const auto width = static_cast<size_t>(layer.width);
  PixelARGB8* const pixels = layer.pixels.data();
  ForEachRow(layer.height, threads, [&](int64_t y) {
    PixelARGB8* row = pixels + static_cast<size_t>(y) * width;
    for (size_t x = 0; x < width; ++x) {
      PixelARGB8& pixel = row[x];
      // Opaque pixels, the most common, stay as they are.
      if (pixel.alpha != 255) {
        const std::array<uint8_t, 256>& divide = table[pixel.alpha];
        pixel.red = divide[pixel.red];
        pixel.green = divide[pixel.green];
        pixel.blue = divide[pixel.blue];
      }
    }
  });
}

void PremultiplyRows(uint8_t* rows, size_t stride, int32_t width,
                     int32_t height, int threads) {
  const auto count = static_cast<size_t>(width);
  ForEachRow(height, threads, [&](int64_t y) {
    uint8_t* pixel = rows + static_cast<size_t>(y) * stride;
    for (size_t x = 0; x < count; ++x, pixel += 4) {
      const uint8_t alpha = pixel[3];
      if (alpha != 255) {
        pixel[0] = PremultipliedChannel(pixel[0], alpha);
        pixel[1] = PremultipliedChannel(pixel[1], alpha);
        pixel[2] = PremultipliedChannel(pixel[2], alpha);
      }
    }
  });
}

}  // namespace orvane::obs
