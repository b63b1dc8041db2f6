// Sub-frame times, the accumulation of sub-frames into their union, and the
// real plug-in blurred through the stand-in host.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "standin/session/session.h"
#include "tests/motion_blur/placed_compare.h"
#include "tool/blur/motion_blur.h"

namespace orvane::tool {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// 1.0 in 16.16 fixed point, the form in which Turned passes angles to the plug-in.
constexpr int32_t kFixedOne = 65536;

// The origin is the place of the layer's (0, 0) inside the image, so image pixel x lies at layer x
// - originX. A larger originX moves the picture left on the layer, and a negative one moves it
// right.
PlacedImage Filled(int32_t width, int32_t height, PixelARGB8 pixel,
                   int32_t originX = 0, int32_t originY = 0) {
  PlacedImage placed{standin::Image::Blank(width, height), originX, originY};
  std::fill(placed.image.pixels.begin(), placed.image.pixels.end(), pixel);
  return placed;
}

// Every alpha with colours that walk through all values, transparent
// pixels with colour among them.
PlacedImage Varied(int32_t originX, int32_t originY) {
  PlacedImage placed{standin::Image::Blank(32, 24), originX, originY};
  uint32_t seed = 12345;
  // The 768 pixels go through the 256 alpha values three times. The fixed seed gives the same
  // picture on each call, and the colours leave out the seed's lowest byte, which repeats soonest
  // in a generator of this kind.
  for (size_t i = 0; i < placed.image.pixels.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    const auto byte = [&](int shift) {
      return static_cast<uint8_t>(seed >> shift);
    };
    placed.image.pixels[i] = {static_cast<uint8_t>(i % 256), byte(8), byte(16),
                              byte(24)};
  }
  return placed;
}

TEST(SubFrameTimes, SpreadEvenlyOverTheShutter) {
  // The expected times follow frame + phase / 360 + (k + 0.5) / samples x angle / 360, each
  // sub-frame in the middle of its slice of the shutter. Frame 10 with 2 samples, angle 90 and
  // phase -360 opens at 9 and stays open for 0.25, which gives 9.0625 and 9.1875.
  const struct {
    double frame;
    int samples;
    double angle;
    // Without a phase the shutter is centred on the frame, as if the phase were minus half the
    // angle. A phase of 0 opens it at the frame instead, so one sample at 180 degrees falls on
    // 3.25 rather than 3.
    std::optional<double> phase;
    std::vector<double> times;
  } cases[] = {
      {0, 1, 180, std::nullopt, {0}},
      {3, 1, 180, 0.0, {3.25}},
      {2, 2, 180, std::nullopt, {1.875, 2.125}},
      {0, 4, 360, 0.0, {0.125, 0.375, 0.625, 0.875}},
      {5, 4, 360, std::nullopt, {4.625, 4.875, 5.125, 5.375}},
      {1, 3, 0, std::nullopt, {1, 1, 1}},
      {0, 2, 720, -360.0, {-0.5, 0.5}},
      {10, 2, 90, -360.0, {9.0625, 9.1875}},
  };
  for (const auto& c : cases) {
    const std::vector<double> times =
        SubFrameTimes(c.frame, {c.samples, c.angle, c.phase});
    ASSERT_EQ(times.size(), c.times.size());
    for (size_t k = 0; k < times.size(); ++k) {
      EXPECT_DOUBLE_EQ(times[k], c.times[k])
          << "frame " << c.frame << " S " << c.samples << " k " << k;
    }
  }
}

TEST(SubFrameTimes, ShutterOutOfRangeIsRefusedByOption) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The accepted ranges include their ends: 1 to 256 samples, an angle of 0 to 720 and a phase of
  // -360 to 360. For NaN only the option's name is expected in the message, not how the number is
  // printed.
  const struct {
    Shutter shutter;
    const char* option;  // nullptr: accepted
  } cases[] = {
      {{1, 180, std::nullopt}, nullptr},
      {{256, 720, 360.0}, nullptr},
      {{7, 0, -360.0}, nullptr},
      {{0, 180, std::nullopt}, "--motion-blur 0"},
      {{257, 180, std::nullopt}, "--motion-blur 257"},
      {{-3, 180, std::nullopt}, "--motion-blur -3"},
      {{2, -1, std::nullopt}, "--shutter -1"},
      {{2, 720.5, std::nullopt}, "--shutter 720.5"},
      {{2, nan, std::nullopt}, "--shutter"},
      {{2, 180, 360.5}, "--shutter-phase 360.5"},
      {{2, 180, -361.0}, "--shutter-phase -361"},
      {{2, 180, nan}, "--shutter-phase"},
  };
  for (const auto& c : cases) {
    if (c.option == nullptr) {
      EXPECT_NO_THROW(CheckShutter(c.shutter));
      continue;
    }
    try {
      CheckShutter(c.shutter);
      // Reached only when nothing was thrown. An exception of another type is not caught here and
      // fails the test by itself.
      ADD_FAILURE() << c.option << " accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.option));
    }
  }
}

TEST(BlurAccumulator, OneSubFrameComesBackUnchanged) {
  // With one sub-frame the weighted mean is p x a / a, which gives p back exactly. Where alpha is
  // 0 there is no weight to divide by, yet the colour must still survive.
  for (const auto& [x, y] : {std::pair{0, 0}, {-17, 40}, {5000, -3}}) {
    BlurAccumulator accumulator;
    const PlacedImage frame = Varied(x, y);
    accumulator.Add(frame);
    ExpectSamePicture(accumulator.Result(), frame);
  }
}

TEST(BlurAccumulator, IdenticalSubFramesGiveBackTheirPixels) {
  // Equal sub-frames leave no remainder, so rounding must not shift a value at any count. 256 is
  // the most samples CheckShutter accepts.
  for (const int samples : {2, 3, 7, 64, 255, 256}) {
    BlurAccumulator accumulator;
    const PlacedImage frame = Varied(3, -2);
    for (int k = 0; k < samples; ++k) {
      accumulator.Add(frame);
    }
    SCOPED_TRACE(samples);
    ExpectSamePicture(accumulator.Result(), frame);
  }
}

// Two sub-frames of one pixel each, averaged with their alpha.
TEST(BlurAccumulator, AveragesWithAlpha) {
  // Fields are alpha, red, green, blue. Alpha is the rounded mean, and colour is the mean weighted
  // by alpha: in the third case alpha is (255 + 85) / 2 = 170 and colour is 85 x 255 / 340 =
  // 63.75, rounded to 64. Where both alphas are 0 the colours are averaged plainly, so 10 and 11
  // give 11.
  const struct {
    PixelARGB8 first, second, blurred;
  } cases[] = {
      {{255, 255, 255, 255}, {0, 0, 0, 0}, {128, 255, 255, 255}},
      {{255, 200, 10, 0}, {0, 9, 9, 9}, {128, 200, 10, 0}},
      {{255, 0, 0, 0}, {85, 255, 255, 255}, {170, 64, 64, 64}},
      {{255, 255, 0, 0}, {255, 0, 0, 255}, {255, 128, 0, 128}},
      {{1, 255, 0, 0}, {0, 0, 0, 0}, {1, 255, 0, 0}},
      {{0, 10, 20, 30}, {0, 11, 21, 31}, {0, 11, 21, 31}},
      {{0, 10, 20, 30}, {0, 10, 20, 30}, {0, 10, 20, 30}},
      {{100, 7, 7, 7}, {100, 8, 8, 8}, {100, 8, 8, 8}},
  };
  for (const auto& c : cases) {
    BlurAccumulator accumulator;
    accumulator.Add(Filled(1, 1, c.first));
    accumulator.Add(Filled(1, 1, c.second));
    const PixelARGB8 got = accumulator.Result().image.pixels.at(0);
    EXPECT_EQ(got, c.blurred);
  }
}

// A 2 x 1 white bar moved one pixel right and one down: the union is 3 x 2,
// aligned by the origins, and what only one sub-frame covers is half there.
TEST(BlurAccumulator, CoversTheUnionAlignedByOrigins) {
  const PixelARGB8 white{255, 255, 255, 255};
  BlurAccumulator accumulator;
  accumulator.Add(Filled(2, 1, white, 10, 20));  // layer x 10..11, y 20
  accumulator.Add(Filled(2, 1, white, 9, 19));   // layer x 11..12, y 21
  const PlacedImage blurred = accumulator.Result();
  // The bars cover layer x -10 to -9 at y -20 and x -9 to -8 at y -19. The union starts at (-10,
  // -20), and its origin is the negative of that corner.
  EXPECT_EQ(blurred.originX, 10);
  EXPECT_EQ(blurred.originY, 20);
  ASSERT_EQ(blurred.image.width, 3);
  ASSERT_EQ(blurred.image.height, 2);
  std::vector<int> alphas;
  for (const PixelARGB8& p : blurred.image.pixels) {
    alphas.push_back(p.alpha);
  }
  EXPECT_THAT(alphas, ElementsAreArray({128, 128, 0, 0, 128, 128}));
  // Only the second bar covers this pixel. Its alpha is halved but its colour stays full, because
  // an uncovered sub-frame adds no weight.
  EXPECT_EQ(blurred.image.at(1, 1).red, 255);
  // Neither bar reaches this corner of the union, so its colour stays 0 along with its alpha.
  EXPECT_EQ(blurred.image.at(2, 0).red, 0);
}

TEST(BlurAccumulator, GrowsInEveryDirection) {
  const PixelARGB8 grey{255, 100, 100, 100};
  // The five squares do not overlap. They span layer -3 to 4 on both axes, which makes the union 8
  // x 8 with its origin at (3, 3). Each later square may force room on another side, including
  // left and top, where the pixels already summed have to move.
  const struct {
    int32_t x, y;
  } origins[] = {{0, 0}, {3, 0}, {0, 3}, {-3, 0}, {0, -3}};
  BlurAccumulator accumulator;
  for (const auto& o : origins) {
    accumulator.Add(Filled(2, 2, grey, o.x, o.y));
  }
  const PlacedImage blurred = accumulator.Result();
  EXPECT_EQ(blurred.originX, 3);
  EXPECT_EQ(blurred.originY, 3);
  EXPECT_EQ(blurred.image.width, 8);
  EXPECT_EQ(blurred.image.height, 8);
  // The first sub-frame's pixels, layer (0, 0) to (1, 1), kept their place.
  EXPECT_EQ(blurred.image.at(3, 3).alpha, 51);
  // One sub-frame out of five covers the pixel: 255 / 5 = 51.
  EXPECT_EQ(blurred.image.at(4, 4).alpha, 51);
  EXPECT_EQ(blurred.image.at(0, 3).alpha, 51);  // the one moved left
  EXPECT_EQ(blurred.image.at(2, 2).alpha, 0);
  EXPECT_EQ(blurred.image.at(3, 3).red, 100);
}

// The average of each pixel over the union, one pixel at a time.
PlacedImage Reference(const std::vector<PlacedImage>& frames) {
  // The bounds start inside out so that the first frame sets them all. The list must not be empty:
  // the bounds would stay inside out and there would be no count to divide by.
  int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN,
          bottom = INT32_MIN;
  for (const PlacedImage& f : frames) {
    // A frame covers layer x from -originX up to, but not including, width - originX.
    left = std::min(left, -f.originX);
    top = std::min(top, -f.originY);
    right = std::max(right, f.image.width - f.originX);
    bottom = std::max(bottom, f.image.height - f.originY);
  }
  PlacedImage result{standin::Image::Blank(right - left, bottom - top), -left,
                     -top};
  const auto n = static_cast<uint32_t>(frames.size());
  for (int32_t y = top; y < bottom; ++y) {
    for (int32_t x = left; x < right; ++x) {
      // 32 bits are enough: 256 sub-frames add at most 256 x 255 x 255 = 16,646,400 to a weighted
      // sum.
      uint32_t a = 0, r = 0, g = 0, b = 0, pr = 0, pg = 0, pb = 0;
      for (const PlacedImage& f : frames) {
        const int32_t fx = x + f.originX, fy = y + f.originY;
        // A frame that does not reach this pixel adds nothing but still counts in n, so it lowers
        // the alpha as a transparent pixel would.
        if (fx < 0 || fy < 0 || fx >= f.image.width || fy >= f.image.height) {
          continue;
        }
        const PixelARGB8 p = f.image.at(fx, fy);
        a += p.alpha;
        r += p.red * p.alpha;
        g += p.green * p.alpha;
        b += p.blue * p.alpha;
        pr += p.red;
        pg += p.green;
        pb += p.blue;
      }
      // Divides and rounds halves up for an even divisor: a sum of 21 over 2 gives (21 + 1) / 2 =
      // 11.
      const auto q = [](uint32_t sum, uint32_t d) { return (sum + d / 2) / d; };
      // Alpha is divided by the number of frames, but colour by the sum of alphas, which keeps
      // partly covered pixels from darkening. With that sum at 0 the division is impossible, and
      // the unweighted colour sums are divided by the number of frames instead.
      result.image.at(x - left, y - top) =
          a > 0 ? PixelARGB8{static_cast<uint8_t>(q(a, n)),
                             static_cast<uint8_t>(q(r, a)),
                             static_cast<uint8_t>(q(g, a)),
                             static_cast<uint8_t>(q(b, a))}
                : PixelARGB8{0, static_cast<uint8_t>(q(pr, n)),
                             static_cast<uint8_t>(q(pg, n)),
                             static_cast<uint8_t>(q(pb, n))};
    }
  }
  return result;
}

// Pictures large enough to be summed in parallel rows, moving in every
// way, with the accumulation's room to grow used and outgrown.
TEST(BlurAccumulator, MatchesAPixelByPixelAverage) {
  const struct {
    const char* motion;
    int dx, dy, samples;
  } cases[] = {{"right", -7, 0, 6},       {"left", 11, 0, 5},
               {"down", 0, -9, 4},        {"up-left", 13, 5, 7},
               {"far right", -300, 0, 5}, {"down-right", -40, -60, 3}};
  for (const auto& c : cases) {
    // The thread setting and the expected number of sub-frames may change how the sums are made
    // and stored, but not the result. Each motion therefore runs with both thread settings, with
    // and without the expected count.
    for (const auto& [threads, expected] :
         {std::pair{1, 0}, {0, 0}, {1, c.samples}, {0, c.samples}}) {
      SCOPED_TRACE(::testing::Message() << c.motion << ", threads " << threads
                                        << ", expected " << expected);
      std::vector<PlacedImage> frames;
      BlurAccumulator accumulator({int64_t{1} << 28, threads}, expected);
      for (int k = 0; k < c.samples; ++k) {
        // Sizes differ as well: each frame is 10 pixels wider and 3 lower than the last, and every
        // second one is shifted by a row. In the "far right" case the last frame starts at layer x
        // 1200 and the union grows to 1640 pixels wide.
        PlacedImage frame{standin::Image::Blank(400 + 10 * k, 200 - 3 * k),
                          c.dx * k, c.dy * k + (k % 2)};
        for (size_t i = 0; i < frame.image.pixels.size(); ++i) {
          // The casts wrap modulo 256, so alpha goes through all its values, 0 included, and both
          // ways of averaging colour are exercised.
          frame.image.pixels[i] = {
              static_cast<uint8_t>(i * 7 + k), static_cast<uint8_t>(i),
              static_cast<uint8_t>(i / 3 + k), static_cast<uint8_t>(k * 40)};
        }
        accumulator.Add(frame);
        // The frame is moved away here, so it must be added to the accumulator first.
        frames.push_back(std::move(frame));
      }
      ExpectSamePicture(accumulator.Result(), Reference(frames));
    }
  }
}

// A sequence sums frame after frame in the same memory: each frame comes
// out as a fresh accumulator would give it.
TEST(BlurAccumulator, ResetStartsAFrameAfresh) {
  // Sizes shrink and grow in turn. A small frame after a large one would show sums left in the
  // memory, and a larger one needs more room than the frames before it took.
  const struct {
    int32_t width, height, dx, dy;
    int samples;
  } frames[] = {{300, 250, -9, 4, 4},
                {120, 90, 3, 0, 2},
                {400, 300, 0, -12, 5},
                {50, 40, 0, 0, 1},
                {420, 310, 25, 25, 3}};
  BlurAccumulator reused({int64_t{1} << 28, 0});
  for (const auto& f : frames) {
    SCOPED_TRACE(::testing::Message() << f.width << " x " << f.height);
    // Takes the expected number of sub-frames, as the constructor does, and must also drop the
    // union and origin of the frame before.
    reused.Reset(f.samples);
    BlurAccumulator fresh({int64_t{1} << 28, 0}, f.samples);
    for (int k = 0; k < f.samples; ++k) {
      PlacedImage sub{standin::Image::Blank(f.width, f.height), f.dx * k,
                      f.dy * k};
      for (size_t i = 0; i < sub.image.pixels.size(); ++i) {
        sub.image.pixels[i] = {
            static_cast<uint8_t>(i * 5 + k), static_cast<uint8_t>(i * 3),
            static_cast<uint8_t>(k * 60), static_cast<uint8_t>(i / 7)};
      }
      reused.Add(sub);
      fresh.Add(sub);
    }
    // The count starts again with each frame. Without that the second frame would report 4 + 2 = 6
    // sub-frames and its sums would be divided by too many.
    EXPECT_EQ(reused.count(), f.samples);
    ExpectSamePicture(reused.Result(), fresh.Result());
  }
}

TEST(BlurAccumulator, RefusesAUnionTooLarge) {
  const PixelARGB8 white{255, 255, 255, 255};
  // The first pixel lies at the layer's (0, 0). A second one with originX -29999 lies at x 29999
  // and makes the union exactly 30000 wide, while -30000 makes it one too wide. In the last two
  // cases the limit of 6 pixels decides: -5 gives a union of 6, and -6 one of 7.
  const struct {
    int32_t secondX, secondY;
    int64_t maxPixels;
    const char* message;  // nullptr: accepted
  } cases[] = {
      {-29999, 0, int64_t{1} << 28, nullptr},
      {-30000, 0, int64_t{1} << 28, "30001 x 1 pixels, more than 30000"},
      {0, -29999, int64_t{1} << 28, nullptr},
      {0, 30000, int64_t{1} << 28, "1 x 30001 pixels, more than 30000"},
      {-5, 0, 6, nullptr},
      {-6, 0, 6, "cannot provide a motion-blurred frame of 7 x 1 pixels"},
  };
  for (const auto& c : cases) {
    BlurAccumulator accumulator({c.maxPixels, 0});
    accumulator.Add(Filled(1, 1, white));
    if (c.message == nullptr) {
      EXPECT_NO_THROW(
          accumulator.Add(Filled(1, 1, white, c.secondX, c.secondY)));
      continue;
    }
    try {
      accumulator.Add(Filled(1, 1, white, c.secondX, c.secondY));
      ADD_FAILURE() << c.message << ": accepted";
    } catch (const BlurError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
  }
}

TEST(BlurAccumulator, RefusesMoreSubFramesThanItCanSum) {
  BlurAccumulator accumulator;
  const PlacedImage frame = Filled(1, 1, {255, 255, 255, 255});
  for (int k = 0; k < kMaxMotionBlurSamples; ++k) {
    accumulator.Add(frame);
  }
  // The refused sub-frame must leave the sums and the count as they were, so the result after it
  // is still full white.
  EXPECT_THROW(accumulator.Add(frame), BlurError);
  EXPECT_EQ(accumulator.Result().image.pixels.at(0).alpha, 255);
}

TEST(BlurAccumulator, NeedsASubFrameAndConsistentPixels) {
  // With no sub-frame added there is neither a size nor a count to divide by.
  EXPECT_THROW(BlurAccumulator().Result(), std::logic_error);
  PlacedImage broken = Filled(2, 2, {});
  // Leaves three pixels in an image that declares 2 x 2.
  broken.image.pixels.pop_back();
  EXPECT_THROW(BlurAccumulator().Add(broken), std::invalid_argument);
}

TEST(RenderMotionBlurred, RendersEachTimeInOrderAndStopsAtAFailure) {
  // Records the times in the order the callback receives them. Four samples at 180 degrees around
  // frame 4 cover 3.75 to 4.25 in steps of 0.125, the first at 3.8125.
  std::vector<double> asked;
  const PlacedImage blurred =
      RenderMotionBlurred(4, {4, 180, std::nullopt}, [&](double time) {
        asked.push_back(time);
        return Filled(1, 1, {255, 255, 255, 255}, 0, 0);
      });
  EXPECT_THAT(asked, ElementsAreArray({3.8125, 3.9375, 4.0625, 4.1875}));
  EXPECT_EQ(blurred.image.pixels.at(0).alpha, 255);

  asked.clear();
  EXPECT_THROW(RenderMotionBlurred(0, {3, 180, std::nullopt},
                                   [&](double time) -> PlacedImage {
                                     asked.push_back(time);
                                     // The time is recorded before this check, so the second call
                                     // is the one that throws. The exception has to reach the
                                     // caller unchanged, and a list of two times shows that the
                                     // third was not asked for.
                                     if (asked.size() == 2) {
                                       throw std::runtime_error("refused");
                                     }
                                     return Filled(1, 1, {});
                                   }),
               std::runtime_error);
  EXPECT_EQ(asked.size(), 2u);
}

// ---- The real plug-in
// --------------------------------------------------------

std::shared_ptr<const standin::Plugin> Orvane() {
  // Loaded on first use and then shared by the sessions of all tests in this process.
  static const auto plugin = standin::LoadPlugin(ORVANE_PLUGIN_PATH);
  return plugin;
}

// A small card with a transparent corner and soft edges.
standin::Image Card() {
  // Outside the corner alpha runs from 161 to 223, and SwivellingCardIsCoveredWhole relies on that
  // lower end. The corner has alpha 0 but keeps a blue of 77, so colour under transparent pixels
  // is compared too.
  standin::Image card = standin::Image::Blank(40, 30);
  for (int32_t y = 0; y < card.height; ++y) {
    for (int32_t x = 0; x < card.width; ++x) {
      const bool corner = x < 8 && y < 6;
      card.at(x, y) = {static_cast<uint8_t>(corner ? 0 : 155 + x + y),
                       static_cast<uint8_t>(x * 6), static_cast<uint8_t>(y * 8),
                       static_cast<uint8_t>(corner ? 77 : 200)};
    }
  }
  return card;
}

// Angles are in degrees and go in as 16.16 fixed point: a swivel of 20 becomes 20 x 65536 =
// 1310720. Other settings keep their defaults.
standin::FrameSettings Turned(double swivel, double tilt) {
  standin::FrameSettings frame;
  frame.values[1] = static_cast<int32_t>(std::lround(swivel * kFixedOne));
  frame.values[2] = static_cast<int32_t>(std::lround(tilt * kFixedOne));
  return frame;
}

// Turns a failed render into an exception, which ends RenderMotionBlurred at that sub-frame
// instead of averaging an empty picture into the rest.
PlacedImage Rendered(standin::Session& session,
                     const standin::FrameSettings& frame) {
  standin::FrameResult result = session.Render(frame);
  if (!result.ok()) {
    throw std::runtime_error(result.message);
  }
  return {std::move(result.image), result.originX, result.originY};
}

class PluginBlur : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test renders with a
    // session that did not start.
    ASSERT_TRUE(session_.Start().ok());
    session_.SetSource(Card());
  }
  standin::Session session_{Orvane()};
};

// The callback ignores the time and renders the same settings for each sub-frame. Any difference
// from the single render would come from the averaging or from a plug-in that does not repeat its
// own result.
TEST_F(PluginBlur, StillCardIsTheUnblurredFrame) {
  const struct {
    double swivel, tilt;
    int samples;
  } cases[] = {{0, 0, 1},    {0, 0, 5},    {30, 20, 1}, {30, 20, 2},
               {-50, 10, 8}, {89, -35, 3}, {200, 0, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.swivel << "/" << c.tilt << " S " << c.samples);
    const standin::FrameSettings frame = Turned(c.swivel, c.tilt);
    const PlacedImage still = Rendered(session_, frame);
    const PlacedImage blurred =
        RenderMotionBlurred(0, {c.samples, 180, std::nullopt},
                            [&](double) { return Rendered(session_, frame); });
    ExpectSamePicture(blurred, still);
  }
}

TEST_F(PluginBlur, SwivellingCardIsCoveredWhole) {
  // The six times run from -5/12 to 5/12, so the swivel goes from about 3.3 to 36.7 degrees while
  // the tilt stays at 10.
  const auto swivel = [](double time) { return 20 + 40 * time; };
  const PlacedImage blurred =
      RenderMotionBlurred(0, {6, 360, std::nullopt}, [&](double time) {
        return Rendered(session_, Turned(swivel(time), 10));
      });
  // Every sub-frame lies inside the blurred frame, and the blur is partial
  // where the sub-frames disagree.
  for (const double time : SubFrameTimes(0, {6, 360, std::nullopt})) {
    const PlacedImage sub = Rendered(session_, Turned(swivel(time), 10));
    // Sub-frame pixel x lies at layer x - sub.originX, which is pixel x + dx of the blurred frame.
    // A negative dx would mean that the union cut the sub-frame off at the left, as a negative dy
    // would at the top.
    const int32_t dx = blurred.originX - sub.originX;
    const int32_t dy = blurred.originY - sub.originY;
    EXPECT_GE(dx, 0);
    EXPECT_GE(dy, 0);
    EXPECT_LE(dx + sub.image.width, blurred.image.width);
    EXPECT_LE(dy + sub.image.height, blurred.image.height);
    // The blurred alpha is the sum of six alphas, rounded. Even if the other five were 0, an alpha
    // of 200 here would leave (200 + 3) / 6 = 33.
    for (int32_t y = 0; y < sub.image.height; ++y) {
      for (int32_t x = 0; x < sub.image.width; ++x) {
        // At least this sub-frame's share of the alpha.
        ASSERT_GE(blurred.image.at(x + dx, y + dy).alpha,
                  (sub.image.at(x, y).alpha + 3) / 6);
      }
    }
  }
  int partial = 0;
  for (const PixelARGB8& p : blurred.image.pixels) {
    // The card's own alpha is at least 161 outside its corner, so a value under 150 points to a
    // pixel that some sub-frames miss or cover only in part.
    partial += p.alpha > 0 && p.alpha < 150 ? 1 : 0;
  }
  // Asks for more than a few such pixels, since a result equal to a single sub-frame could still
  // have some along its soft edges.
  EXPECT_GT(partial, 20);
}

}  // namespace
}  // namespace orvane::tool
