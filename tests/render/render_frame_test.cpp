// The render command's outcomes through a small host: copy, clear,
// wireframe, and the sampled picture with its row function and rows.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "params/params.h"
#include "render/render.h"
#include "tests/render/row_fixture.h"
#include "tests/support/fake_host.h"

namespace render_test {
namespace {

// Each test loads parameter values into a fake host, calls RenderFrame once per host, and checks
// the returned code against the logs of copies, fills, iterations and samples. The host answers
// each call with a canned result, such as 21 for a copy, so the code that comes back also shows
// which call the render ended in. Tests that loop over cases build a fresh host each time, since
// the logs only grow. Angles are 16.16 fixed point: one degree is 65536.
constexpr int32_t kDegrees = 65536;
// Differs from kSentinel, kZero and the outline's white, so a pixel shows whether the host's own
// fill reached it.
constexpr PixelARGB8 kHostFillColour{0x80, 0x40, 0x40, 0x40};

// A 20 x 10 layer into a 24 x 14 output of sentinel pixels whose origin is
// (2, 2), without a suite broker; the host's copy answers 21. Keeps the
// render set-up of every iterate, and fails the test on any problem the host
// found.
struct FrameHost : fake::Host {
  // The iterate callback captures this, so a copied FrameHost would still push into the original's
  // list. The set-up is copied out of refcon because tests read it after RenderFrame has returned.
  FrameHost() : fake::Host(Doing()) {
    SetUniformSource(fake::BufferShape{20, 10, 0}, {255, 1, 2, 3});
    SetOutput(fake::BufferShape{24, 14, 0}, kSentinel);
    SetOrigin(2, 2);
    in.suiteBroker = nullptr;
    behaviour.onIterate = [this](void* refcon) {
      setups.push_back(*static_cast<const RenderSetup*>(refcon));
    };
  }
  // Runs at the end of each loop pass too, so a problem is reported in the case that caused it.
  ~FrameHost() { EXPECT_TRUE(problems().empty()) << ProblemText(); }

  // Static because it runs while the base is being initialised, before this object's own members
  // exist. Tests may still change behaviour afterwards, up to the call to Render.
  static fake::Behaviour Doing() {
    fake::Behaviour b;
    b.copyResult = 21;
    b.fillColour = kHostFillColour;
    b.vectorFlag = 1;
    return b;
  }
  // Reads the controls afresh on each call, so records changed beforehand take effect. The host's
  // result passes through unchanged for the tests to compare.
  int32_t Render() {
    const Controls controls = ReadControls(params);
    return RenderFrame(&in, &out, &controls, &records[PARAM_INPUT].layer,
                       &output);
  }

  std::vector<RenderSetup> setups;  // as the row functions see it
};

// Fields left out are zero, so {} means an untransformed card with highlight and preview off.
// Designated initialisers must follow this declaration order.
struct Values {
  int32_t swivel = 0, tilt = 0, distance = 0, specular = 0, preview = 0;
};

class RenderFrameTest : public testing::Test {
 protected:
  // Writes all five records, so nothing a test leaves out keeps an earlier value.
  int32_t Render(const Values& v) {
    host_.records[PARAM_SWIVEL].value = v.swivel;
    host_.records[PARAM_TILT].value = v.tilt;
    host_.records[PARAM_DISTANCE].value = v.distance;
    host_.records[PARAM_SPECULAR].value = v.specular;
    host_.records[PARAM_PREVIEW].value = v.preview;
    return host_.Render();
  }

  FrameHost host_;
};

TEST_F(RenderFrameTest, NothingTransformedCopiesTheInput) {
  EXPECT_EQ(21, Render({}));
  ASSERT_EQ(1u, host_.copies.size());
  EXPECT_EQ(&host_.records[PARAM_INPUT].layer, host_.copies[0].source);
  EXPECT_EQ(&host_.output, host_.copies[0].destination);
  EXPECT_TRUE(host_.copies[0].wholeBuffers);
  EXPECT_TRUE(host_.fills.empty());
  EXPECT_TRUE(host_.iterations.empty());
}

// An edge-on card has no visible area, and this outranks both the highlight and the preview: cases
// with preview set still give one plain clear and no outline. 450 degrees is 90 after a full turn,
// so angles beyond one turn count as well.
TEST_F(RenderFrameTest, EdgeOnCardClearsTheOutput) {
  const Values cases[] = {
      {.swivel = 90 * kDegrees, .specular = 1, .preview = 1},
      {.swivel = -90 * kDegrees, .preview = 1},
      {.swivel = 270 * kDegrees, .specular = 1},
      {.swivel = 450 * kDegrees, .tilt = 30 * kDegrees, .distance = 5},
      {.tilt = 90 * kDegrees},
      {.tilt = 90 * kDegrees, .specular = 1, .preview = 1},
  };
  for (const Values& v : cases) {
    FrameHost host;
    host.behaviour.fillResult = 33;
    host.records[PARAM_SWIVEL].value = v.swivel;
    host.records[PARAM_TILT].value = v.tilt;
    host.records[PARAM_DISTANCE].value = v.distance;
    host.records[PARAM_SPECULAR].value = v.specular;
    host.records[PARAM_PREVIEW].value = v.preview;
    const std::string what = "swivel " + std::to_string(v.swivel / kDegrees) +
                             ", tilt " + std::to_string(v.tilt / kDegrees);

    EXPECT_EQ(33, host.Render()) << what;
    ASSERT_EQ(1u, host.fills.size()) << what;
    // Must stop the test here when no colour was passed, because the next check dereferences it.
    ASSERT_TRUE(host.fills[0].colour) << what << ": a colour of its own";
    EXPECT_TRUE(SamePixel(kZero, *host.fills[0].colour)) << what;
    EXPECT_TRUE(host.fills[0].wholeBuffer) << what;
    EXPECT_TRUE(host.copies.empty()) << what;
    EXPECT_TRUE(host.iterations.empty()) << what;
    EXPECT_TRUE(host.samples.empty()) << what;
  }
}

// Only quality 1 selects the filtered sampler by itself; 0 and 2 both count as draft. The
// highlight needs filtering even in draft, and also keeps a flat card from being merely copied.
// Distance alone is enough to count as a transform.
TEST_F(RenderFrameTest, RowFunctionFollowsQualityHighlightAndSuite) {
  struct Case {
    const char* what;
    int32_t quality;
    Values values;
    bool broker;
    RowFunction expected;
  };
  const Case cases[] = {
      {"draft", 0, {.swivel = 30 * kDegrees}, true, SampleRowFast},
      {"draft, other quality value",
       2,
       {.tilt = 20 * kDegrees},
       true,
       SampleRowFast},
      {"draft with highlight, flat card",
       0,
       {.specular = 1},
       false,
       SampleRowFiltered},
      {"high quality", 1, {.swivel = 30 * kDegrees}, false, SampleRowFiltered},
      {"high quality, vector unit",
       1,
       {.distance = 20 * 65536},
       true,
       SampleRowFilteredVector},
  };
  for (const Case& c : cases) {
    FrameHost host;
    host.behaviour.iterateResult = 44;
    host.in.quality = c.quality;
    if (c.broker) {
      host.in.suiteBroker = &host.broker;
    }
    // Preview is not transferred here, so setting it in a case would have no effect.
    host.records[PARAM_SWIVEL].value = c.values.swivel;
    host.records[PARAM_TILT].value = c.values.tilt;
    host.records[PARAM_DISTANCE].value = c.values.distance;
    host.records[PARAM_SPECULAR].value = c.values.specular;

    EXPECT_EQ(44, host.Render()) << c.what;
    ASSERT_EQ(1u, host.iterations.size()) << c.what;
    const fake::IterateCall& call = host.iterations[0];
    EXPECT_EQ(c.expected, call.row) << c.what;
    // Progress runs over the 14 output rows. The area is one column wide, so the host calls the
    // row function once per row and that function walks the columns itself.
    EXPECT_EQ(0, call.progressBase) << c.what;
    EXPECT_EQ(14, call.progressFinal) << c.what;
    EXPECT_EQ(nullptr, call.source) << c.what;
    EXPECT_EQ(0, call.area.left) << c.what;
    EXPECT_EQ(1, call.area.right) << c.what;
    std::vector<int32_t> everyRow;
    for (int32_t y = 0; y < 14; ++y) {
      everyRow.push_back(y);
    }
    EXPECT_EQ(everyRow, call.rows) << c.what;
    ASSERT_EQ(1u, host.setups.size()) << c.what;
    EXPECT_EQ(host.utilities.sample, host.setups[0].sampleFn) << c.what;
    // The fast path never asks the suite.
    EXPECT_EQ(c.expected == SampleRowFast ? 0u : (c.broker ? 1u : 0u),
              host.acquires.size())
        << c.what;
  }
}

TEST_F(RenderFrameTest, WithoutBrokerHighQualityStillRendersAndTellsTheUser) {
  host_.in.quality = 1;
  host_.behaviour.iterateResult = 5;
  EXPECT_EQ(5, Render({.swivel = 10 * kDegrees}));
  ASSERT_EQ(1u, host_.iterations.size());
  EXPECT_EQ(&SampleRowFiltered, host_.iterations[0].row);
  // Masked, so other output flags may be set without failing the test.
  EXPECT_EQ(OUT_FLAG_SHOW_MESSAGE, host_.out.flags & OUT_FLAG_SHOW_MESSAGE);
  EXPECT_STREQ("Couldn't load suite.", host_.out.message);
  EXPECT_FALSE(host_.samples.empty());
}

// The hint is moved by the origin, then its top is raised to at least 0 and its bottom lowered to
// at most 14. For the first case -10 + 2 = -8 becomes 0 and 30 + 2 = 32 becomes 14; for the third,
// 1 and 6 become 3 and 8. The bottom has no lower limit, hence -18 in the last.
TEST_F(RenderFrameTest, RowsStayInsideTheOutput) {
  struct Case {
    ExtentRect hint;  // before the origin (2, 2) moves it
    int32_t top, bottom;
  };
  const Case cases[] = {
      {{-2, -10, 22, 30}, 0, 14},
      {{-2, -2, 22, 12}, 0, 14},
      {{-2, 1, 22, 6}, 3, 8},
      {{-2, -40, 22, -20}, 0, -18},  // empty: the host's affair
  };
  for (const Case& c : cases) {
    FrameHost host;
    host.output.extentHint = c.hint;
    host.records[PARAM_SWIVEL].value = 30 * kDegrees;
    host.Render();
    ASSERT_EQ(1u, host.iterations.size());
    EXPECT_EQ(c.top, host.iterations[0].area.top) << c.hint.top;
    EXPECT_EQ(c.bottom, host.iterations[0].area.bottom) << c.hint.top;
  }
}

TEST_F(RenderFrameTest, SampledPictureIsPlacedOneColumnRight) {
  // Flat card with the highlight: the filtered sampler, exact positions.
  EXPECT_EQ(0, Render({.specular = 1}));
  ASSERT_EQ(1u, host_.iterations.size());
  ASSERT_EQ(1u, host_.setups.size());
  const RenderSetup& setup = host_.setups[0];
  // Projected with the origin (2 + 1, 2): screen (3, 2) is the card's
  // top-left corner, (23, 12) its bottom-right one.
  const auto mapsTo = [&setup](double x, double y, double u, double v) {
    const double* m = setup.screenToCard.m;
    const double w = (x * m[2] + y * m[5]) + m[8];
    EXPECT_NEAR(u, ((x * m[0] + y * m[3]) + m[6]) / w, 1e-12) << x << ", " << y;
    EXPECT_NEAR(v, ((x * m[1] + y * m[4]) + m[7]) / w, 1e-12) << x << ", " << y;
  };
  mapsTo(3, 2, 0, 0);
  mapsTo(23, 12, 1, 1);
  // The row function advances one column before it samples, so column 2 is evaluated at screen x =
  // 3, the card's left edge. Without the lowered bound that first column would be culled.
  EXPECT_EQ(2.0, setup.clipLeft);  // the projection's 3, lowered by one
  EXPECT_EQ(23.0, setup.clipRight);
  EXPECT_EQ(2.0, setup.clipTop);
  EXPECT_EQ(12.0, setup.clipBottom);
  // The card in layer pixels: its top-left corner at (0, 0), unit edges
  // along it that reach the bottom-right corner at (20, 10).
  EXPECT_EQ(0.0, setup.topLeft.x);
  EXPECT_EQ(0.0, setup.topLeft.y);
  EXPECT_EQ(20.0, setup.topLeft.x + setup.srcWidth * setup.edgeU.x +
                      setup.srcHeight * setup.edgeV.x);
  EXPECT_EQ(10.0, setup.topLeft.y + setup.srcWidth * setup.edgeU.y +
                      setup.srcHeight * setup.edgeV.y);
  EXPECT_EQ(1.0, setup.edgeU.x);
  EXPECT_EQ(0.0, setup.edgeU.y);
  EXPECT_EQ(0.0, setup.edgeV.x);
  EXPECT_EQ(1.0, setup.edgeV.y);

  // Column c of row y samples layer pixel (c - 2, y - 2); the clip box
  // holds columns 2 to 23 and rows 2 to 12.
  const PixelBuffer* layer = &host_.records[PARAM_INPUT].layer;
  // Both clip bounds are inclusive: 2 to 23 is 22 columns and 2 to 12 is 11 rows.
  ASSERT_EQ(22u * 11u, host_.samples.size());
  // Positions, radii and area are 16.16: a radius of 32768 is half a pixel and an area of 65536 is
  // one.
  EXPECT_EQ((SampleCall{0, 0, 32768, 32768, 65536, layer}),
            host_.samples.front());
  // Column 23 is evaluated at screen x = 24, so it samples layer x = 21, and row 12 samples y =
  // 10. Both lie past the 20 x 10 layer, yet the call is still made.
  EXPECT_EQ((SampleCall{21 * 65536, 10 * 65536, 32768, 32768, 65536, layer}),
            host_.samples.back());
  // Culled pixels are written as transparent black; an untouched one would still hold the
  // sentinel.
  EXPECT_TRUE(SamePixel(kZero, host_.At(1, 2)));
  EXPECT_FALSE(SamePixel(kZero, host_.At(2, 2)));
  EXPECT_TRUE(SamePixel(kZero, host_.At(2, 1)));
  EXPECT_FALSE(SamePixel(kZero, host_.At(23, 12)));
}

TEST_F(RenderFrameTest, AnyNonZeroSpecularValueTurnsTheHighlightOn) {
  const struct {
    // 65536 and INT32_MIN have all low 16 bits clear, so narrowing the value before testing it
    // would lose them; -1 catches a test for positive values only.
    int32_t value;
    uint8_t on;
  } cases[] = {{0, 0}, {1, 1}, {-1, 1}, {65536, 1}, {INT32_MIN, 1}};
  for (const auto& c : cases) {
    FrameHost host;
    // The swivel makes the zero case go through the sampler too; a flat card without highlight
    // would be copied and leave no set-up to inspect.
    host.records[PARAM_SWIVEL].value = 30 * kDegrees;
    host.records[PARAM_SPECULAR].value = c.value;
    host.Render();
    ASSERT_EQ(1u, host.setups.size()) << c.value;
    EXPECT_EQ(c.on, host.setups[0].specularOn) << c.value;
  }
}

TEST_F(RenderFrameTest, PreviewDrawsTheWireframeAtTheOutputOrigin) {
  struct Case {
    const char* what;
    Values values;
  };
  const Case cases[] = {
      {"flat card", {.preview = 1}},
      {"with the highlight", {.specular = 1, .preview = 1}},
  };
  for (const Case& c : cases) {
    FrameHost host;
    // High quality with a broker present would normally ask for the suite, so the empty acquires
    // list shows that preview is decided first.
    host.in.quality = 1;
    host.in.suiteBroker = &host.broker;
    host.records[PARAM_SPECULAR].value = c.values.specular;
    host.records[PARAM_PREVIEW].value = c.values.preview;

    EXPECT_EQ(0, host.Render()) << c.what;
    EXPECT_TRUE(host.iterations.empty()) << c.what;
    EXPECT_TRUE(host.samples.empty()) << c.what;
    EXPECT_TRUE(host.acquires.empty()) << c.what;
    ASSERT_FALSE(host.fills.empty()) << c.what;
    EXPECT_FALSE(host.fills[0].colour) << c.what << ": the host's colour";
    // The outline's top-left corner lies at the output origin itself.
    EXPECT_TRUE(SamePixel(PixelARGB8{255, 255, 255, 255}, host.At(2, 2)))
        << c.what;
    // The neighbours to the left and above pin the corner on both axes. The wireframe has no
    // one-column shift, unlike the sampled picture, which is projected from x = 3.
    EXPECT_TRUE(SamePixel(kHostFillColour, host.At(1, 2))) << c.what;
    EXPECT_TRUE(SamePixel(kHostFillColour, host.At(2, 1))) << c.what;
  }
}

// A non-zero result from the fill inside the wireframe drawing must reach the caller rather than
// be dropped.
TEST_F(RenderFrameTest, PreviewResultIsTheRenderResult) {
  host_.behaviour.fillResult = 12;
  EXPECT_EQ(12, Render({.swivel = 30 * kDegrees, .preview = 1}));
  EXPECT_TRUE(host_.iterations.empty());
}

}  // namespace
}  // namespace render_test
