// The specular term, its addition to a sampled pixel, and its use by the
// row functions.
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/numeric.h"
#include "render/render.h"
#include "tests/render/row_fixture.h"

namespace render_test {
namespace {

// Counts square roots across tests, so a test that reads it sets it to zero just before the call
// it measures.
int g_sqrtCalls = 0;
double CountingSqrt(double v) {
  ++g_sqrtCalls;
  return std::sqrt(v);
}

// A flat card facing the viewer whose source position (px, py) lies at
// (-100, -100, 0), straight below the light at (-100, -100, -100): the
// light's mirror direction there is (0, 0, 1).
RenderSetup LitSetup(double px, double py, Vec3 eye) {
  RenderSetup setup{};
  setup.srcWidth = 16;
  setup.srcHeight = 12;
  // Shifting the corner by the position keeps the lit point fixed: for px = 24 the corner's x is
  // -124, and 24 unit steps along edgeU lead back to -100.
  setup.topLeft = Vec3{-100 - px, -100 - py, 0};
  setup.edgeU = Vec3{1, 0, 0};
  setup.edgeV = Vec3{0, 1, 0};
  setup.normal = Vec3{0, 0, 1};
  setup.light = Vec3{-100, -100, -100};
  setup.eye = eye;
  setup.specularOn = 1;
  setup.sqrtFn = CountingSqrt;
  return setup;
}

constexpr Vec3 kEyeOnMirror{-100, -100, -50};  // s = 1
// From this eye to the lit point is (21, 0, 41), of length 46.07, so s = 41 / 46.07, and 255 * s^8
// = 100.4 is cut to 100.
constexpr Vec3 kEyeFor100{-121, -100, -41};    // s = 0.89004..., term 100

TEST(SpecularTerm, RangeIsInclusiveFromMinus8ToSizePlus8) {
  struct Case {
    int32_t xFixed, yFixed, term;
  };
  // The 16 x 12 source gives the limits 16 + 8 = 24 and 12 + 8 = 20. Each limit is tried exactly
  // and one 1/65536 step beyond, and the last case has both coordinates at their upper limit.
  const Case cases[] = {
      {-8 * 65536, 0, 255},          {-8 * 65536 - 1, 0, 0},
      {0, -8 * 65536, 255},          {0, -8 * 65536 - 1, 0},
      {24 * 65536, 0, 255},          {24 * 65536 + 1, 0, 0},
      {0, 20 * 65536, 255},          {0, 20 * 65536 + 1, 0},
      {24 * 65536, 20 * 65536, 255},
  };
  for (const Case& c : cases) {
    // Built so that without the range test each would be the peak.
    const RenderSetup setup =
        LitSetup(c.xFixed / 65536.0, c.yFixed / 65536.0, kEyeOnMirror);
    g_sqrtCalls = 0;
    EXPECT_EQ(c.term, SpecularTerm(&setup, 255, c.xFixed, c.yFixed))
        << c.xFixed << ", " << c.yFixed;
    // A term of 0 occurs here only outside the range, where the function must return before its
    // first square root; inside it takes two.
    EXPECT_EQ(c.term == 0 ? 0 : 2, g_sqrtCalls) << "no work outside";
  }
}

TEST(SpecularTerm, FollowsTheMirrorAngle) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    Vec3 eye;
    int16_t peak;
    int32_t term;
  };
  // The fraction is cut, not rounded: 42.78 gives 42 and 255 / 256 gives 0. An even power would
  // turn s = -1 into the full peak, so that case shows that a negative s counts as no highlight.
  // An eye on the surface point has no direction and must give 0.
  const Case cases[] = {
      {"s = 1", kEyeOnMirror, 255, 255},
      {"s = 1, peak 128", kEyeOnMirror, 128, 128},
      {"s = 0.8: 255 * 0.8^8 = 42.78", {-103, -100, -4}, 255, 42},
      {"s = 0.5: 255 / 256", {-100 - std::sqrt(3.0), -100, -1}, 255, 0},
      {"s = 0.89", kEyeFor100, 255, 100},
      {"s = 0", {-150, -100, 0}, 255, 0},
      {"s = -1", {-100, -100, 50}, 255, 0},
      {"eye on the surface point", {-100, -100, 0}, 255, 0},
      {"eye not a number",
       {kNaN, -100, -50},
       255,
       std::numeric_limits<int32_t>::min()},
  };
  for (const Case& c : cases) {
    const RenderSetup setup = LitSetup(0, 0, c.eye);
    EXPECT_EQ(c.term, SpecularTerm(&setup, c.peak, 0, 0)) << c.what;
  }
}

TEST(AddSpecular, AddsTheTermWithSaturation) {
  const RenderSetup setup = LitSetup(0, 0, kEyeFor100);
  // The term of 100 takes red from 200 to 300, held at 255, while green and blue get the plain sum
  // and alpha keeps its 77.
  PixelARGB8 pixel{77, 200, 100, 0};
  AddSpecular(&pixel, &setup, 0, 0);
  EXPECT_TRUE(SamePixel(PixelARGB8{77, 255, 200, 100}, pixel));
}

TEST(AddSpecular, NegativeSixteenBitTermStopsAtBlack) {
  // Not a unit normal: s = 2 * 1.2^2 - 1 = 1.88 and the term 255 * s^8 is
  // about 39860, whose low 16 bits are negative.
  RenderSetup setup = LitSetup(0, 0, kEyeOnMirror);
  setup.normal = Vec3{0, 0, 1.2};
  // Confirms the premise: added at full width, so large a term would drive the colours to 255
  // instead of 0.
  ASSERT_LT(Low16(SpecularTerm(&setup, 255, 0, 0)), 0);
  PixelARGB8 pixel{255, 10, 20, 30};
  AddSpecular(&pixel, &setup, 0, 0);
  EXPECT_TRUE(SamePixel(PixelARGB8{255, 0, 0, 0}, pixel));
}

TEST(AddSpecular, LeavesThePixelAloneWithoutComputing) {
  struct Case {
    const char* what;
    uint8_t alpha, specularOn;
    Vec3 eye;
  };
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"alpha 0", 0, 1, kEyeOnMirror},
      {"highlight off", 255, 0, kEyeOnMirror},
      {"term not a number", 255, 1, {kNaN, 0, 0}},
  };
  for (const Case& c : cases) {
    RenderSetup setup = LitSetup(0, 0, c.eye);
    setup.specularOn = c.specularOn;
    PixelARGB8 pixel{c.alpha, 10, 20, 30};
    g_sqrtCalls = 0;
    AddSpecular(&pixel, &setup, 0, 0);
    EXPECT_TRUE(SamePixel(PixelARGB8{c.alpha, 10, 20, 30}, pixel)) << c.what;
    // False only for the NaN eye, whose term has to be computed before it turns out to add
    // nothing.
    if (c.eye.x == c.eye.x) {
      EXPECT_EQ(0, g_sqrtCalls) << c.what;
    }
  }
}

// The filtered samplers brighten each sample by its term; the fast one
// never does, and a sample with alpha 0 stays as the callback left it.
TEST(SpecularInRows, FilteredSamplersAddTheTerm) {
  for (const Sampler& sampler : {kFast, kFiltered, kVector}) {
    for (const uint8_t alpha : {uint8_t{255}, uint8_t{0}}) {
      fake::Behaviour behaviour = RowBehaviour();
      behaviour.callNumberAlpha = alpha;
      RowHost host(behaviour);
      RenderSetup setup = MakeSetup(UnitMapping(), 5, &host);
      const RenderSetup lit = LitSetup(-2, 0, kEyeOnMirror);
      // Only the lighting fields are copied. The source size must stay 256 x 256, because
      // UnitMapping's 1/256 entries give whole-pixel positions only with it.
      setup.topLeft = lit.topLeft;
      setup.edgeU = lit.edgeU;
      setup.edgeV = lit.edgeV;
      setup.normal = lit.normal;
      setup.light = lit.light;
      setup.eye = lit.eye;
      setup.specularOn = 1;
      const std::vector<PixelARGB8> row = RunRow(sampler.row, &setup, 0, 0);
      ASSERT_EQ(5u, host.samples.size());
      bool brightened = false;
      for (size_t i = 0; i < row.size(); ++i) {
        const SampleCall& call = host.samples[i];
        int32_t term = 0;
        if (sampler.kind != Kind::Fast && alpha != 0) {
          // Recomputed at the position the host logged, so this checks that the row lights each
          // sample where it was taken; the term's own values are tested above.
          term = SpecularTerm(&setup, 255, call.xFixed, call.yFixed);
        }
        brightened = brightened || term > 0;
        const auto add = [term](int channel) {
          return static_cast<uint8_t>(channel + term > 255 ? 255
                                                           : channel + term);
        };
        // The fake host's pixel holds the call number in red and green and 7 in blue. Column i is
        // call i + 1, as no column is culled here.
        const PixelARGB8 want{alpha, add(static_cast<int>(i) + 1), add(0),
                              add(7)};
        EXPECT_TRUE(SamePixel(want, row[i]))
            << sampler.name << ", alpha " << int{alpha} << ", column " << i;
      }
      // Without this, the filtered rows would also pass if every term were 0.
      EXPECT_EQ(sampler.kind != Kind::Fast && alpha != 0, brightened);
    }
  }
}

}  // namespace
}  // namespace render_test
