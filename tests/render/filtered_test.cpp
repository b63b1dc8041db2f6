// The filtered samplers: footprints, rounding, the neighbour walk, and the
// scalar and vector implementations against each other.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "render/render.h"
#include "tests/render/filtered_model.h"
#include "tests/render/row_fixture.h"

namespace render_test {
namespace {

// Runs the scalar and the vector row sampler over small mappings and compares the sampling calls a
// RowHost records with hand-worked numbers or with the column-by-column model. Fixed tables cover
// footprints, position rounding and zero denominators; a seeded search then finds a mapping in
// which rounding in the neighbour walk shows, and random rows compare both samplers with the
// model. The recorded calls are cleared before a host is reused, so each comparison sees one run.
// Draws from the seeded generator must keep their order, because pinned results depend on it.
struct Conversion {
  // Radii are half the footprint and area is the whole of it, all in 1/65536 units: a footprint of
  // one by one pixel gives 32768, 32768 and 65536.
  int32_t xRadius, yRadius, area;
};

TEST(FilteredFootprint, RadiiAndAreaOfBothImplementations) {
  struct Case {
    const char* what;
    double across, down;  // source pixels per output pixel
    Conversion scalar, vector;
  };
  // For 1 + 3/65536 the footprint is 65539 units. The scalar code shifts it right to 32769 and
  // builds the area from the radii, 4 * trunc(16384.5) = 65536; the vector code rounds the half up
  // to 32770 and takes the area from the unhalved footprint, 65539.
  const Case cases[] = {
      {"2 across, 1/2 down",
       2,
       0.5,
       {65536, 32768, 131072},
       {65536, 32768, 131072}},
      {"2 across, 1 down",
       2,
       1,
       {65536, 32768, 131072},
       {65536, 32768, 131072}},
      {"20 both ways",
       20,
       20,
       {524288, 524288, 16777216},
       {524288, 524288, 16777216}},
      {"1 + 3/65536 across",
       1 + 3.0 / 65536,
       1,
       {32769, 32768, 65536},
       {32770, 32768, 65539}},
      // Beyond the 32-bit range of 16.16 and infinite: still the maximum.
      {"40000 across",
       40000,
       1,
       {524288, 32768, 1048576},
       {524288, 32768, 1048576}},
      {"magnified", 0.25, 0.125, {32768, 32768, 65536}, {32768, 32768, 65536}},
  };
  for (const Case& c : cases) {
    for (const Sampler& sampler : {kFiltered, kVector}) {
      RowHost host;
      Homography3 h{};
      // Dividing by 256 cancels the source size that the sums are multiplied by, so neighbouring
      // columns lie exactly `across` source pixels apart. With W fixed at 1, all three columns
      // have the same footprint.
      h.m[0] = c.across / 256;
      h.m[4] = c.down / 256;
      h.m[8] = 1;
      RenderSetup setup = MakeSetup(h, 3, &host);
      RunRow(sampler.row, &setup, 0, 0);
      const Conversion& want =
          sampler.kind == Kind::Vector ? c.vector : c.scalar;
      ASSERT_EQ(3u, host.samples.size());
      for (const SampleCall& call : host.samples) {
        EXPECT_EQ(want.xRadius, call.xRadius) << c.what << ", " << sampler.name;
        EXPECT_EQ(want.yRadius, call.yRadius) << c.what << ", " << sampler.name;
        EXPECT_EQ(want.area, call.area) << c.what << ", " << sampler.name;
      }
    }
  }
}

TEST(FilteredRounding, PositionsOfBothImplementations) {
  struct Case {
    double fixed;  // 65536 * u
    int32_t scalar, vector;
  };
  // Scalar rounding moves half a unit away from zero before truncating, vector rounding adds a
  // half whatever the sign: -2.5 becomes trunc(-3.0) = -3 in one and trunc(-2.0) = -2 in the
  // other.
  const Case cases[] = {
      {2.5, 3, 3},   {-2.5, -3, -2}, {-0.25, 0, 0},
      {-0.5, -1, 0}, {-0.75, -1, 0}, {1.25, 1, 1},
  };
  for (const Case& c : cases) {
    for (const Sampler& sampler : {kFiltered, kVector}) {
      RowHost host;
      Homography3 h{};
      h.m[6] = c.fixed / 65536 / 256;  // U = 65536 * u exactly, W = 1
      h.m[7] = c.fixed / 65536 / 256;
      h.m[8] = 1;
      RenderSetup setup = MakeSetup(h, 1, &host);
      RunRow(sampler.row, &setup, 0, 0);
      ASSERT_EQ(1u, host.samples.size());
      const int32_t want = sampler.kind == Kind::Vector ? c.vector : c.scalar;
      EXPECT_EQ(want, host.samples[0].xFixed) << c.fixed << sampler.name;
      EXPECT_EQ(want, host.samples[0].yFixed) << c.fixed << sampler.name;
    }
  }
}

TEST(FilteredNeighbours, ZeroDenominatorNeighbourMakesThePixelTransparent) {
  struct Case {
    const char* what;
    double m2, m5, m8;
    // The number of the call that filled each column, or 0 where no call was made; skipped columns
    // do not use up a number.
    std::vector<int> numbers;
  };
  // W after the advance is m8 + (c + 1) * m2 in row 0.
  const Case cases[] = {
      // Column 1: (W + Wy) + dW = 0 only.
      {"lower right", -0.25, -0.25, 1, {1, 0, 0, 0, 2, 3}},
      // Column 0: W + Wy = 0 only.
      {"lower", 0.25, -0.5, 0.25, {0, 1, 2, 3, 4, 5}},
      // Column 2: W + dW = 0 (and the lower right with it).
      {"right", -0.25, 0, 1, {1, 2, 0, 0, 3, 4}},
  };
  for (const Case& c : cases) {
    for (const Sampler& sampler : {kFiltered, kVector}) {
      RowHost host;
      Homography3 h = UnitMapping();
      h.m[2] = c.m2;
      h.m[5] = c.m5;
      h.m[8] = c.m8;
      RenderSetup setup = MakeSetup(h, 6, &host);
      EXPECT_EQ(c.numbers, CallNumbers(RunRow(sampler.row, &setup, 0, 0)))
          << c.what << ", " << sampler.name;
    }
  }
}

std::vector<int32_t> Positions(const std::vector<SampleCall>& calls) {
  std::vector<int32_t> xs;
  for (const SampleCall& call : calls) {
    xs.push_back(call.xFixed);
  }
  return xs;
}

// A mapping with a huge row step: the walk's U += Uy ... U -= Uy loses low
// bits of U, so the kept sums drift from the restored ones.
RenderSetup WalkFixture(Random* random, fake::Host* host) {
  Homography3 h{};
  h.m[0] = random->In(0.5, 2) / 256;
  h.m[1] = random->In(-0.5, 0.5) / 256;
  h.m[2] = random->In(-1e-3, 1e-3);
  // In row 0 these two are multiplied by y = 0, so the sums start small and the huge step enters
  // only through the walk. Near 1e10 doubles are 2^-19 apart, so adding and subtracting such a
  // step rounds U to that grid in each column.
  h.m[3] = random->In(1e6, 1e8);
  h.m[4] = random->In(1e6, 1e8);
  h.m[5] = random->In(-1, 1);
  h.m[6] = random->In(0, 1);
  h.m[7] = random->In(0, 1);
  h.m[8] = random->In(0.75, 1.25);
  return MakeSetup(h, 24, host);
}

TEST(FilteredNeighbours, WalkKeepsTheSumsItLeaves) {
  RowHost host;
  const PixelBuffer* source = host.Layer();
  Random random(20240611);
  RenderSetup setup{};
  int candidate = 0;
  for (; candidate < 100; ++candidate) {
    setup = WalkFixture(&random, &host);
    const auto kept =
        ExpectedCalls(ModelRow(setup, 0, 0, false), Kind::Filtered, source);
    const auto restored =
        ExpectedCalls(ModelRow(setup, 0, 0, true), Kind::Filtered, source);
    // Both variants must sample all 24 columns, so that a difference in the lists means moved
    // positions and not a missing call.
    if (kept.size() == 24 && restored.size() == 24 &&
        Positions(kept) != Positions(restored)) {
      break;
    }
  }
  ASSERT_LT(candidate, 100) << "no fixture in which the walk matters";

  for (const Sampler& sampler : {kFiltered, kVector}) {
    host.ClearCalls();
    RunRow(sampler.row, &setup, 0, 0);
    const auto kept =
        ExpectedCalls(ModelRow(setup, 0, 0, false), sampler.kind, source);
    const auto restored =
        ExpectedCalls(ModelRow(setup, 0, 0, true), sampler.kind, source);
    EXPECT_EQ(kept, host.samples) << sampler.name;
    // The kept sums must match and the restored ones must not; otherwise a sampler that restores
    // its sums would pass too.
    EXPECT_NE(Positions(restored), Positions(host.samples)) << sampler.name;
  }

  // Pinned, so that a change of the fixture search cannot hide a change of
  // the samplers.
  EXPECT_EQ(1, candidate);
  // The loop above ended with the vector sampler, so the scalar row is run again before its
  // positions are pinned.
  host.ClearCalls();
  RunRow(SampleRowFiltered, &setup, 0, 0);
  const std::vector<int32_t> positions = Positions(host.samples);
  EXPECT_EQ((std::vector<int32_t>{15410449, 15507570, 15604726, 15701918}),
            std::vector<int32_t>(positions.begin(), positions.begin() + 4));
  EXPECT_EQ(17653279, positions.back());
}

// Random rows through both implementations: the same calls in the same
// order, each converted by its own rules from the same values.
TEST(FilteredVector, AgreesWithScalarOverRandomRows) {
  RowHost host;
  const PixelBuffer* source = host.Layer();
  Random random(7);
  int positionDiffers = 0, radiusDiffers = 0, areaDiffers = 0, samples = 0;
  for (int n = 0; n < 3000; ++n) {
    const double srcWidth = random.Int(1, 400);
    const double srcHeight = random.Int(1, 400);
    Homography3 h{};
    // Dividing by the source size keeps the step within four source pixels per column before the
    // division by W, however large the source is.
    h.m[0] = random.In(-4, 4) / srcWidth;
    h.m[1] = random.In(-3, 3) / srcHeight;
    h.m[2] = random.In(-0.02, 0.02);
    h.m[3] = random.In(-3, 3) / srcWidth;
    h.m[4] = random.In(-4, 4) / srcHeight;
    h.m[5] = random.In(-0.02, 0.02);
    h.m[6] = random.In(-1, 1);
    h.m[7] = random.In(-1, 1);
    h.m[8] = random.In(0.5, 2);
    // Zero is included: such a row has no columns and must make no calls.
    const int32_t outWidth = random.Int(0, 48);
    const int16_t x = static_cast<int16_t>(random.Int(0, 5));
    const int16_t y = static_cast<int16_t>(random.Int(-5, 40));
    RenderSetup setup = MakeSetup(h, outWidth, &host, srcWidth, srcHeight);
    setup.clipLeft = random.Int(-4, 50);
    // The right edge may fall up to 3 left of the left edge, and the bottom up to 2 above the top,
    // so empty clip boxes occur as well.
    setup.clipRight = random.Int(static_cast<int32_t>(setup.clipLeft) - 3, 60);
    setup.clipTop = random.Int(-10, 20);
    setup.clipBottom = random.Int(static_cast<int32_t>(setup.clipTop) - 2, 50);

    const auto model = ModelRow(setup, x, y, false);
    host.ClearCalls();
    const auto scalarRow = RunRow(SampleRowFiltered, &setup, x, y);
    // A copy, because the host's list is cleared before the vector run.
    const std::vector<SampleCall> scalarCalls = host.samples;
    host.ClearCalls();
    const auto vectorRow = RunRow(SampleRowFilteredVector, &setup, x, y);
    const std::vector<SampleCall>& vectorCalls = host.samples;

    ASSERT_EQ(ExpectedNumbers(model), CallNumbers(scalarRow)) << "row " << n;
    ASSERT_EQ(ExpectedNumbers(model), CallNumbers(vectorRow)) << "row " << n;
    ASSERT_EQ(ExpectedCalls(model, Kind::Filtered, source), scalarCalls)
        << "row " << n;
    ASSERT_EQ(ExpectedCalls(model, Kind::Vector, source), vectorCalls)
        << "row " << n;

    // Only the listed conversions differ, each by its own rule.
    size_t k = 0;
    // The call lists hold sampled columns only, so k advances separately from the column. The
    // assertions above have already matched both list lengths to the model.
    for (const ModelColumn& column : model) {
      if (!column.sampled) {
        continue;
      }
      const SampleCall& s = scalarCalls[k];
      const SampleCall& v = vectorCalls[k];
      ++k;
      ++samples;
      const double fixedU = 65536 * column.sample.u;
      if (s.xFixed != v.xFixed) {
        ++positionDiffers;
        // From -0.5 downwards the two roundings end one apart: -2.25 gives trunc(-2.75) = -2 and
        // trunc(-1.75) = -1. Above that they agree, as -0.25 gives 0 in both.
        EXPECT_TRUE(fixedU <= -0.5 && v.xFixed == s.xFixed + 1) << fixedU;
      }
      if (s.xRadius != v.xRadius || s.yRadius != v.yRadius) {
        ++radiusDiffers;
        // The scalar shift drops the half that the vector code rounds up, so the vector radius is
        // equal or one larger, never smaller.
        EXPECT_LE(v.xRadius - s.xRadius, 1);
        EXPECT_GE(v.xRadius - s.xRadius, 0);
        EXPECT_LE(v.yRadius - s.yRadius, 1);
        EXPECT_GE(v.yRadius - s.yRadius, 0);
      }
      if (s.area != v.area) {
        ++areaDiffers;
      }
    }
  }
  // The rows exercise every listed difference.
  EXPECT_GT(samples, 5000);
  // Without these counts the checks inside the loop could pass simply because no row ever reached
  // them.
  EXPECT_GT(positionDiffers, 0);
  EXPECT_GT(radiusDiffers, 0);
  EXPECT_GT(areaDiffers, 0);
}

}  // namespace
}  // namespace render_test
