// What all three row functions share: positions of the plain mapping, the
// clip box, zero denominators, non-finite quotients and the row contract.
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "render/render.h"
#include "tests/render/row_fixture.h"

namespace render_test {
namespace {

class AnySampler : public testing::TestWithParam<Sampler> {
 protected:
  // For whole-pixel positions; the vector sampler adds +0.5 whatever the
  // sign, so a negative one comes out one unit higher.
  SampleCall Expected(int32_t xFixed, int32_t yFixed) const {
    switch (GetParam().kind) {
      case Kind::Fast:
        return {xFixed, yFixed, 0, 0, 0, source_};
      case Kind::Filtered:
        return {xFixed, yFixed, 32768, 32768, 65536, source_};
      case Kind::Vector:
        break;
    }
    return {xFixed < 0 ? xFixed + 1 : xFixed,
            yFixed < 0 ? yFixed + 1 : yFixed,
            32768,
            32768,
            65536,
            source_};
  }

  RowHost host_;
  const PixelBuffer* source_ = host_.Layer();
};

INSTANTIATE_TEST_SUITE_P(Samplers, AnySampler,
                         testing::Values(kFast, kFiltered, kVector),
                         SamplerName);

TEST_P(AnySampler, UnitMappingSamplesOneColumnToTheRight) {
  for (const int32_t x : {0, 3}) {
    host_.ClearCalls();
    RenderSetup setup = MakeSetup(UnitMapping(), 6, &host_);
    const std::vector<PixelARGB8> row = RunRow(GetParam().row, &setup, x, 5);

    std::vector<SampleCall> expected;
    for (int32_t c = x; c < x + 6; ++c) {
      expected.push_back(Expected((c + 1) * 65536, 5 * 65536));
    }
    EXPECT_EQ(expected, host_.samples) << "x = " << x;
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 6}), CallNumbers(row));
  }
}

TEST_P(AnySampler, ClipColumnsAreInclusive) {
  RenderSetup setup = MakeSetup(UnitMapping(), 8, &host_);
  setup.clipLeft = 2;
  setup.clipRight = 5;
  const std::vector<PixelARGB8> row = RunRow(GetParam().row, &setup, 0, 1);

  EXPECT_EQ((std::vector<int>{0, 0, 1, 2, 3, 4, 0, 0}), CallNumbers(row));
  ASSERT_EQ(4u, host_.samples.size());
  EXPECT_EQ(Expected(3 * 65536, 65536), host_.samples.front());
  EXPECT_EQ(Expected(6 * 65536, 65536), host_.samples.back());
}

TEST_P(AnySampler, ClipRowsAreInclusiveAndCulledRowsAreZero) {
  struct Case {
    int32_t y;
    bool sampled;
  };
  for (const Case& c : {Case{3, false}, Case{4, true}, Case{9, true},
                        Case{10, false}, Case{-20, false}}) {
    host_.ClearCalls();
    RenderSetup setup = MakeSetup(UnitMapping(), 5, &host_);
    setup.clipTop = 4;
    setup.clipBottom = 9;
    const std::vector<PixelARGB8> row = RunRow(GetParam().row, &setup, 0, c.y);
    const std::vector<int> expected =
        c.sampled ? std::vector<int>{1, 2, 3, 4, 5} : std::vector<int>(5, 0);
    EXPECT_EQ(expected, CallNumbers(row)) << "y = " << c.y;
    EXPECT_EQ(c.sampled ? 5u : 0u, host_.samples.size()) << "y = " << c.y;
  }
}

TEST_P(AnySampler, EmptyRowWritesNothing) {
  RenderSetup setup = MakeSetup(UnitMapping(), 0, &host_);
  RunRow(GetParam().row, &setup, 0, 0, 0);
  EXPECT_TRUE(host_.samples.empty());
}

TEST_P(AnySampler, UsesTheLow16BitsOfXAndY) {
  RenderSetup setup = MakeSetup(UnitMapping(), 3, &host_);
  // 65536 + 2 is column 2; 65536 * 3 - 1 is row -1.
  RunRow(GetParam().row, &setup, 65538, 3 * 65536 - 1, 3);
  // The loop bound x + outWidth is taken at full width, the columns at
  // 16 bits: three pixels written from column 2 on.
  ASSERT_EQ(3u, host_.samples.size());
  EXPECT_EQ(Expected(3 * 65536, -65536), host_.samples[0]);
  EXPECT_EQ(Expected(5 * 65536, -65536), host_.samples[2]);
}

TEST_P(AnySampler, ZeroDenominatorColumnIsTransparent) {
  // W after the advance: 0.75, 0.5, 0.25, 0, -0.25, -0.5.
  Homography3 h = UnitMapping();
  h.m[2] = -0.25;
  RenderSetup setup = MakeSetup(h, 6, &host_);
  const std::vector<int> numbers =
      CallNumbers(RunRow(GetParam().row, &setup, 0, 0));
  if (GetParam().kind == Kind::Fast) {
    EXPECT_EQ((std::vector<int>{1, 2, 3, 0, 4, 5}), numbers);
  } else {
    // Column 2's right neighbour has the zero denominator too.
    EXPECT_EQ((std::vector<int>{1, 2, 0, 0, 3, 4}), numbers);
  }
}

TEST_P(AnySampler, NonFiniteQuotientsArriveAsInt32Min) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  struct Case {
    const char* what;
    double m6;
    double m8;
  };
  // A tiny denominator sends U / W to +inf or -inf; a NaN entry to NaN.
  for (const Case& c : {Case{"+inf", 0.0, 1e-310}, Case{"-inf", 0.0, -1e-310},
                        Case{"NaN", kNaN, 1.0}}) {
    host_.ClearCalls();
    Homography3 h = UnitMapping();
    h.m[4] = 0;
    h.m[7] = 1.0 / 256;  // v = 1, finite unless W is tiny
    h.m[6] = c.m6;
    h.m[8] = c.m8;
    RenderSetup setup = MakeSetup(h, 2, &host_);
    RunRow(GetParam().row, &setup, 0, 0);
    ASSERT_EQ(2u, host_.samples.size()) << c.what;
    for (const SampleCall& call : host_.samples) {
      EXPECT_EQ(kMin, call.xFixed) << c.what;
      if (c.m8 == 1.0) {
        EXPECT_EQ(65536, call.yFixed) << c.what;
      } else {
        EXPECT_EQ(kMin, call.yFixed) << c.what;
      }
    }
  }
}

TEST_P(AnySampler, CallbackThatWritesNothingLeavesTheLocalPixel) {
  // The local pixel starts at zero and is zeroed by a zero denominator, so
  // with a silent callback every pixel comes out transparent.
  host_.behaviour.sample = fake::SampleMode::kNothing;
  Homography3 h = UnitMapping();
  h.m[2] = -0.25;
  RenderSetup setup = MakeSetup(h, 6, &host_);
  const std::vector<int> numbers =
      CallNumbers(RunRow(GetParam().row, &setup, 0, 0));
  EXPECT_EQ(std::vector<int>(6, 0), numbers);
  EXPECT_FALSE(host_.samples.empty());
}

TEST_P(AnySampler, ClipBoxBesideTheRowWritesOnlyZeros) {
  struct Case {
    const char* what;
    double left;
    double right;
  };
  for (const Case& c :
       {Case{"left of the row", -10, -3}, Case{"just left", -10, -2},
        Case{"right of the row", 8, 20}, Case{"far right", 1e6, 2e6},
        Case{"empty box", 4, 2}}) {
    host_.ClearCalls();
    RenderSetup setup = MakeSetup(UnitMapping(), 6, &host_);
    setup.clipLeft = c.left;
    setup.clipRight = c.right;
    const std::vector<PixelARGB8> row = RunRow(GetParam().row, &setup, 0, 0);
    EXPECT_EQ(std::vector<int>(6, 0), CallNumbers(row)) << c.what;
    EXPECT_TRUE(host_.samples.empty()) << c.what;
  }
}

TEST_P(AnySampler, ClipBoundsThatAreNotNumbersNeverExclude) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  RenderSetup setup = MakeSetup(UnitMapping(), 4, &host_);
  setup.clipLeft = kNaN;
  setup.clipRight = kNaN;
  setup.clipTop = kNaN;
  setup.clipBottom = kNaN;
  const std::vector<PixelARGB8> row = RunRow(GetParam().row, &setup, 0, 2);
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), CallNumbers(row));
}

}  // namespace
}  // namespace render_test
