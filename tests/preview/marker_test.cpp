#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "canvas.h"
#include "cards.h"
#include "preview/preview.h"

namespace preview_test {
namespace {

// The output origin of every marker below but one.
constexpr ScreenOrigin kOrigin{100, 100};

// The plus sign anchored at (sx, sy): rows sy and sy + 1 from sx - 2 to
// sx + 3, columns sx and sx + 1 from sy - 2 to sy + 3.
std::vector<Pixel> PlusSign(int32_t sx, int32_t sy) {
  std::vector<Pixel> pixels;
  for (int32_t y = sy; y <= sy + 1; ++y) {
    for (int32_t x = sx - 2; x <= sx + 3; ++x) pixels.emplace_back(x, y);
  }
  for (int32_t y = sy - 2; y <= sy + 3; ++y) {
    for (int32_t x = sx; x <= sx + 1; ++x) pixels.emplace_back(x, y);
  }
  return Sorted(pixels);
}

void ExpectAll(const Canvas& canvas, PixelARGB8 colour) {
  for (const Pixel& p : canvas.Lit()) {
    EXPECT_TRUE(SamePixel(canvas.At(p.first, p.second), colour))
        << p.first << ", " << p.second;
  }
}

TEST(SpecularMarker, RedPlusOfTwentyPixelsOffTheCard) {
  // t = 100, R = (50, 40, 100), den = 200, s = -0.5, P = (-25, -30, 0).
  Canvas canvas(160, 120);
  const Plane card = UnturnedCard();
  DrawSpecularMarker(&card, kOrigin, canvas.buffer());
  const std::vector<Pixel> lit = canvas.Lit();
  EXPECT_EQ(lit.size(), 20u);
  EXPECT_EQ(lit, PlusSign(75, 70));
  ExpectAll(canvas, RED);
  EXPECT_TRUE(canvas.GuardsIntact());
}

TEST(SpecularMarker, LightAsFarFromThePlaneAsTheMirroredEyeGivesNoMarker) {
  Canvas canvas(160, 120);
  Plane card = UnturnedCard();
  card.light = {-100.0, -100.0, 100.0};  // den = 0
  DrawSpecularMarker(&card, kOrigin, canvas.buffer());
  EXPECT_TRUE(canvas.Lit().empty());
}

TEST(SpecularMarker, BlocksAreClippedByTheirTopLeftPixel) {
  // (SX, SY) = (-1, 10): only the block anchored at (1, 10) is inside.
  Canvas canvas(160, 120);
  const Plane card = UnturnedCard();
  DrawSpecularMarker(&card, ScreenOrigin{24, 40}, canvas.buffer());
  EXPECT_EQ(canvas.Lit(),
            (std::vector<Pixel>{{1, 10}, {2, 10}, {1, 11}, {2, 11}}));
  ExpectAll(canvas, RED);
}

struct EdgeCase {
  std::string name;
  Vec3 light;
  int32_t sx, sy;
  PixelARGB8 colour;
};

void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

class MarkerColour : public testing::TestWithParam<EdgeCase> {};

// With the eye at (50, 40, -100) and the light at z = -100 the highlight
// centre is exactly P = ((50 + Lx) / 2, (40 + Ly) / 2, 0), so the edges can
// be hit on the dot.
TEST_P(MarkerColour, GreenOnCardRedOutside) {
  const EdgeCase& c = GetParam();
  Canvas canvas(230, 210);
  Plane card = UnturnedCard();
  card.light = c.light;
  DrawSpecularMarker(&card, kOrigin, canvas.buffer());
  EXPECT_EQ(canvas.Lit(), PlusSign(c.sx, c.sy));
  ExpectAll(canvas, c.colour);
}

INSTANTIATE_TEST_SUITE_P(
    Preview, MarkerColour,
    testing::Values(EdgeCase{"left_edge", {-50, 40, -100}, 100, 140, GREEN},
                    EdgeCase{"right_edge", {150, 40, -100}, 200, 140, GREEN},
                    EdgeCase{"top_edge", {50, -40, -100}, 150, 100, GREEN},
                    EdgeCase{"bottom_edge", {50, 120, -100}, 150, 180, GREEN},
                    EdgeCase{"centre", {50, 40, -100}, 150, 140, GREEN},
                    EdgeCase{"left_of_the_card", {-51, 40, -100}, 99, 140, RED},
                    EdgeCase{
                        "right_of_the_card", {151, 40, -100}, 200, 140, RED},
                    EdgeCase{"above_the_card", {50, -41, -100}, 150, 99, RED},
                    EdgeCase{"below_the_card", {50, 121, -100}, 150, 180, RED}),
    [](const testing::TestParamInfo<EdgeCase>& info) {
      return info.param.name;
    });

TEST(SpecularMarker, UsesTheCardsSquareRootForTheEdgeDirections) {
  // A square root that halves the length doubles the unit edges: P = (0.5,
  // 40) is then 1 along the top edge but still on the card; P = (50.5, 40)
  // is 101 along it, beyond the width, so the marker turns red.
  Canvas canvas(230, 210);
  Plane card = UnturnedCard();
  card.sqrtFn = [](double v) { return HostSqrt(v) * 0.5; };
  card.light = {-49.0, 40.0, -100.0};
  DrawSpecularMarker(&card, kOrigin, canvas.buffer());
  ExpectAll(canvas, GREEN);
  canvas.Clear(BACKGROUND);
  card.light = {51.0, 40.0, -100.0};
  DrawSpecularMarker(&card, kOrigin, canvas.buffer());
  ExpectAll(canvas, RED);
  EXPECT_EQ(canvas.Lit(), PlusSign(150, 140));
}

TEST(SpecularMarker, WithoutAUsablePositionNothingIsDrawn) {
  Canvas canvas(230, 210);
  // The card in the eye's plane: P is the eye itself and its divisor is 0.
  Plane atEye = UnturnedCard();
  for (Point4& c : atEye.corners) c.z = -100.0;
  atEye.light = {-100.0, -100.0, -200.0};
  DrawSpecularMarker(&atEye, kOrigin, canvas.buffer());
  // The light a hair nearer the plane than the mirrored eye: P lies about
  // 1.6e10 pixels to the left, in row 140; a saturated truncation would
  // put the marker at column 0 of that row.
  Plane farAway = UnturnedCard();
  farAway.light = {-100.0, 40.0, 100.0 - 0x1p-20};
  DrawSpecularMarker(&farAway, kOrigin, canvas.buffer());
  EXPECT_TRUE(canvas.Lit().empty());
  EXPECT_TRUE(canvas.GuardsIntact());
}

TEST(SpecularMarker, LeavesTheCardUntouched) {
  Canvas canvas(160, 120);
  const Plane card = UnturnedCard();
  Plane copy = card;
  DrawSpecularMarker(&copy, kOrigin, canvas.buffer());
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(copy.corners[i].x, card.corners[i].x);
    EXPECT_EQ(copy.corners[i].y, card.corners[i].y);
    EXPECT_EQ(copy.corners[i].z, card.corners[i].z);
  }
}

}  // namespace
}  // namespace preview_test
