// One filter instance's frames: OBS's premultiplied source in, the card
// pasted at its origin into a frame of the source's size out.
#include "obs/frame_renderer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "frontend/composition.h"
#include "frontend/control_values.h"
#include "obs/alpha.h"
#include "standin/loader/plugin.h"
#include "standin/session/session.h"
#include "tests/obs/allocation_count.h"

namespace orvane::obs {
namespace {

using standin::Image;

constexpr int32_t kWidth = 96;
constexpr int32_t kHeight = 64;

// A source as OBS hands it over: premultiplied RGBA rows stride bytes
// apart, opaque but for a band of every alpha and a transparent corner.
struct Source {
  size_t stride;
  std::vector<uint8_t> rows;
  Image straight;  // the same picture as the effect's layer
};

Source MakeSource(size_t stride) {
  Source source{stride, std::vector<uint8_t>(stride * kHeight, 0x5A),
                Image::Blank(kWidth, kHeight)};
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      uint8_t alpha = 255;
      if (y >= 48) {
        alpha = static_cast<uint8_t>((x * 8 + y) % 256);
      } else if (x < 8 && y < 8) {
        alpha = 0;
      }
      const auto red = static_cast<uint8_t>(x * 2 + 40);
      const auto green = static_cast<uint8_t>(y * 3);
      const auto blue = static_cast<uint8_t>((x ^ y) * 2);
      uint8_t* p = &source.rows[static_cast<size_t>(y) * stride + 4 * x];
      p[0] = PremultipliedChannel(red, alpha);
      p[1] = PremultipliedChannel(green, alpha);
      p[2] = PremultipliedChannel(blue, alpha);
      p[3] = alpha;
      source.straight.at(x, y) = {alpha, StraightChannel(p[0], alpha),
                                  StraightChannel(p[1], alpha),
                                  StraightChannel(p[2], alpha)};
    }
  }
  return source;
}

std::shared_ptr<const standin::Plugin> Effect() {
  static const std::shared_ptr<const standin::Plugin> plugin =
      standin::LoadPlugin(ORVANE_PLUGIN_PATH);
  return plugin;
}

// What `orvane render --frame WxH --at 0,0` makes of the straight picture:
// the frame offered as the extent, the effect's box pasted at its place.
Image ToolFrame(const Image& straight, const FilterValues& values) {
  standin::Session session(Effect());
  EXPECT_TRUE(session.Start().ok());
  session.settings().background = BackgroundOf(values.background);
  session.SetSource(straight);
  const frontend::Composition composition = frontend::Compose(
      {kWidth, kHeight}, frontend::Placement{0, 0}, kWidth, kHeight, 1);
  standin::FrameSettings frame =
      FrameSettingsOf(values, session.params(), kWidth, kHeight);
  EXPECT_EQ(frame.extent.right, composition.Extent().right);
  EXPECT_EQ(frame.extent.bottom, composition.Extent().bottom);
  const standin::FrameResult result = session.Render(frame);
  EXPECT_TRUE(result.ok());
  return frontend::Paste(result.image, result.originX, result.originY,
                         composition);
}

struct Case {
  const char* what;
  FilterValues values;
};

const Case kCases[] = {
    {"untouched", {}},
    {"turned", {30.0, 0.0, 0.0, false, false, false, 0}},
    {"tilted with the highlight", {0.0, -25.0, 0.0, true, false, false, 0}},
    {"draft", {40.0, 15.0, 0.0, false, false, true, 0}},
    {"preview over grey", {30.0, -20.0, 0.0, true, true, false, 0xC0808080u}},
    {"closer than the eye", {10.0, 5.0, -150.0, false, false, false, 0}},
};

class ObsFrames : public testing::TestWithParam<size_t> {};

// Every case, with rows packed and spaced apart: the tool's frame,
// premultiplied, byte for byte.
TEST_P(ObsFrames, AreTheToolsFramesPremultiplied) {
  const size_t stride = GetParam();
  const Source source = MakeSource(stride);
  FrameRenderer renderer(Effect());
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> out(stride * kHeight, 0xA5);
    const FrameOutcome outcome =
        renderer.Render({source.rows.data(), stride}, {out.data(), stride},
                        kWidth, kHeight, c.values);
    ASSERT_TRUE(outcome.rendered) << outcome.failure;
    const Image expected = ToolFrame(source.straight, c.values);
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        const PixelARGB8 e = expected.at(x, y);
        const uint8_t* p = &out[static_cast<size_t>(y) * stride + 4 * x];
        ASSERT_EQ(p[3], e.alpha) << x << "," << y;
        ASSERT_EQ(p[0], PremultipliedChannel(e.red, e.alpha)) << x << "," << y;
        ASSERT_EQ(p[1], PremultipliedChannel(e.green, e.alpha));
        ASSERT_EQ(p[2], PremultipliedChannel(e.blue, e.alpha));
      }
    }
    if (c.values.swivel == 0.0 && c.values.tilt == 0.0 &&
        c.values.distance == 0.0 && !c.values.preview) {
      // An untouched card is the source itself.
      for (int32_t y = 0; y < kHeight; ++y) {
        const size_t row = static_cast<size_t>(y) * stride;
        ASSERT_EQ(std::memcmp(&out[row], &source.rows[row], 4 * kWidth), 0);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Strides, ObsFrames,
                         testing::Values(size_t{kWidth * 4},
                                         size_t{kWidth * 4 + 64}));

// Frames after the first, of the same size, take no frame-sized memory:
// the layer, the output and any row packing reuse what the first took.
TEST(ObsFrameMemory, FramesAfterTheFirstAllocateNoFrame) {
  const int32_t width = 640;
  const int32_t height = 360;
  for (const size_t stride : {size_t{width * 4}, size_t{width * 4 + 256}}) {
    SCOPED_TRACE(stride);
    std::vector<uint8_t> in(stride * height, 0xFF);
    std::vector<uint8_t> out(stride * height);
    FrameRenderer renderer(Effect());
    FilterValues values;
    values.swivel = 20.0;
    values.specular = true;
    ASSERT_TRUE(renderer
                    .Render({in.data(), stride}, {out.data(), stride}, width,
                            height, values)
                    .rendered);
    // A quarter of the frame's bytes: less than any picture-sized buffer
    // (the layer, the output, the sampler's area table), more than the
    // small per-frame records.
    StartCountingAllocations(static_cast<size_t>(width) * height);
    for (int frame = 0; frame < 5; ++frame) {
      values.swivel = 20.0 + frame;
      values.draft = frame % 2 == 1;
      renderer.Render({in.data(), stride}, {out.data(), stride}, width, height,
                      values);
    }
    EXPECT_EQ(StopCountingAllocations(), 0);
  }
}

}  // namespace
}  // namespace orvane::obs
