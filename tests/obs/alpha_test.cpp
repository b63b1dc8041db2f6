// Premultiplied and straight alpha: OBS's frames and the effect's layers.
#include "obs/alpha.h"

#include <gtest/gtest.h>

#include <cstddef>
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

// A run of pixels, as OBS's RGBA bytes and as the layer's pixels, with the
// same alpha and colour values.
struct PixelRun {
  std::vector<uint8_t> rgba;
  std::vector<PixelARGB8> argb;

  void Add(uint8_t alpha, uint8_t value) {
    const auto other = static_cast<uint8_t>(255 - value);
    const auto third = static_cast<uint8_t>(value / 2);
    rgba.insert(rgba.end(), {value, other, third, alpha});
    argb.push_back({alpha, value, other, third});
  }
};

// Each pixel of the run converts as its channels do, the byte order
// changed.
void ExpectConvertedPixelByPixel(const PixelRun& run) {
  const size_t count = run.argb.size();
  std::vector<PixelARGB8> straight(count);
  StraightFromPremultiplied(run.rgba.data(), straight.data(), count);
  std::vector<uint8_t> premultiplied(4 * count);
  PremultipliedFromStraight(run.argb.data(), premultiplied.data(), count);
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    const uint8_t* in = &run.rgba[4 * i];
    const uint8_t alpha = in[3];
    const PixelARGB8 s = straight[i];
    ASSERT_EQ(s.alpha, alpha);
    ASSERT_EQ(s.red, StraightChannel(in[0], alpha));
    ASSERT_EQ(s.green, StraightChannel(in[1], alpha));
    ASSERT_EQ(s.blue, StraightChannel(in[2], alpha));
    const PixelARGB8 p = run.argb[i];
    const uint8_t* out = &premultiplied[4 * i];
    ASSERT_EQ(out[0], PremultipliedChannel(p.red, p.alpha));
    ASSERT_EQ(out[1], PremultipliedChannel(p.green, p.alpha));
    ASSERT_EQ(out[2], PremultipliedChannel(p.blue, p.alpha));
    ASSERT_EQ(out[3], p.alpha);
  }
}

// Every alpha with every value, in alpha order (long runs of opaque and of
// transparent pixels) and scattered, with a few pixels after the last
// whole block of sixteen.
TEST(ObsAlpha, RunsConvertEveryPixel) {
  constexpr size_t kPairs = 256 * 256;
  for (const bool scattered : {false, true}) {
    SCOPED_TRACE(scattered ? "scattered" : "in alpha order");
    PixelRun run;
    for (size_t i = 0; i < kPairs + 3; ++i) {
      // An odd factor visits every pair once.
      const size_t pair = (scattered ? i * 40503 : i) % kPairs;
      run.Add(static_cast<uint8_t>(pair >> 8), static_cast<uint8_t>(pair));
    }
    ExpectConvertedPixelByPixel(run);
  }
}

// Blocks of sixteen opaque or transparent pixels but one, at each place in
// the block: the one must not be taken for the others.
TEST(ObsAlpha, OnePixelApartInABlockConvertsAsItself) {
  constexpr size_t kBlock = 16;
  PixelRun run;
  for (const uint8_t most : {0, 255}) {
    for (const uint8_t apart : {0, 1, 128, 254, 255}) {
      if (apart == most) {
        continue;
      }
      for (size_t place = 0; place < kBlock; ++place) {
        for (size_t k = 0; k < kBlock; ++k) {
          run.Add(k == place ? apart : most, static_cast<uint8_t>(k * 16 + 9));
        }
      }
    }
  }
  ExpectConvertedPixelByPixel(run);
}

}  // namespace
}  // namespace orvane::obs
