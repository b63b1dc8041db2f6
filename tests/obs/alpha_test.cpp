// Premultiplied and straight alpha: OBS's frames and the effect's layers.
#include "obs/alpha.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace orvane::obs {
namespace {

// The exact rational x * 255 / alpha (or x * alpha / 255) to the nearest
// integer, halves up, from integers alone.
unsigned Nearest(unsigned numerator, unsigned denominator) {
  return (2 * numerator + denominator) / (2 * denominator);
}

TEST(ObsAlpha, ChannelsAreTheNearestValues) {
  for (unsigned alpha = 0; alpha < 256; ++alpha) {
    for (unsigned value = 0; value < 256; ++value) {
      SCOPED_TRACE(testing::Message()
                   << "alpha " << alpha << ", value " << value);
      const auto a = static_cast<uint8_t>(alpha);
      const auto v = static_cast<uint8_t>(value);
      ASSERT_EQ(PremultipliedChannel(v, a), Nearest(value * alpha, 255));
      const unsigned straight =
          alpha == 0 ? 0 : std::min(255u, Nearest(value * 255, alpha));
      ASSERT_EQ(StraightChannel(v, a), straight);
    }
  }
}

// An untouched card gives the source back unchanged: every premultiplied
// value a pixel can hold survives the way through straight alpha.
TEST(ObsAlpha, PremultipliedValuesSurviveTheRoundTrip) {
  for (unsigned alpha = 0; alpha < 256; ++alpha) {
    for (unsigned value = 0; value <= alpha; ++value) {
      const auto a = static_cast<uint8_t>(alpha);
      const auto v = static_cast<uint8_t>(value);
      ASSERT_EQ(PremultipliedChannel(StraightChannel(v, a), a), value)
          << "alpha " << alpha << ", value " << value;
    }
  }
}

// Layers and padded rows, on one thread and on several: alpha untouched,
// colour channels converted, the bytes between rows left alone.
TEST(ObsAlpha, LayersAndRowsConvertEveryPixel) {
  const int32_t width = 67;
  const int32_t height = 41;
  const size_t stride = 67 * 4 + 12;
  std::vector<uint8_t> rows(stride * height, 0xEE);
  standin::Image layer = standin::Image::Blank(width, height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const auto alpha = static_cast<uint8_t>((x * 37 + y * 11) % 256);
      const auto red = static_cast<uint8_t>((x * 5 + y) % 256);
      uint8_t* p = &rows[static_cast<size_t>(y) * stride + 4 * x];
      p[0] = red;
      p[1] = 255;
      p[2] = 0;
      p[3] = alpha;
      layer.at(x, y) = {alpha, PremultipliedChannel(red, alpha), alpha, 0};
    }
  }
  for (const int threads : {1, 8}) {
    SCOPED_TRACE(threads);
    std::vector<uint8_t> premultiplied = rows;
    PremultiplyRows(premultiplied.data(), stride, width, height, threads);
    standin::Image straight = layer;
    StraightenLayer(straight, threads);
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* row = &premultiplied[static_cast<size_t>(y) * stride];
      for (int32_t x = 0; x < width; ++x) {
        const uint8_t* p = row + 4 * x;
        const uint8_t alpha = p[3];
        ASSERT_EQ(alpha, (x * 37 + y * 11) % 256);
        ASSERT_EQ(p[0], PremultipliedChannel((x * 5 + y) % 256, alpha));
        ASSERT_EQ(p[1], alpha);
        ASSERT_EQ(p[2], 0);
        const PixelARGB8 s = straight.at(x, y);
        ASSERT_EQ(s.alpha, alpha);
        ASSERT_EQ(s.red, StraightChannel(layer.at(x, y).red, alpha));
        ASSERT_EQ(s.green, alpha == 0 ? 0 : 255);
        ASSERT_EQ(s.blue, 0);
      }
      for (size_t gap = 4 * width; gap < stride; ++gap) {
        ASSERT_EQ(row[gap], 0xEE);
      }
    }
  }
}

}  // namespace
}  // namespace orvane::obs
