#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "canvas.h"
#include "cards.h"
#include "preview/preview.h"
#include "tests/support/fake_host.h"

namespace preview_test {
namespace {

constexpr PixelARGB8 FILL = BACKGROUND;
constexpr PixelARGB8 STALE = {9, 9, 9, 9};

// The fake host, whose fill without a colour clears to FILL.
class PreviewHost : public fake::Host {
 public:
  PreviewHost() : fake::Host(1, 1, Filling()) {}

 private:
  static fake::Behaviour Filling() {
    fake::Behaviour behaviour;
    behaviour.fillColour = FILL;
    return behaviour;
  }
};

using Points = std::array<Pixel, 12>;

struct Step {
  int from, to;
  PixelARGB8 colour;
  uint8_t thick;
  int32_t shift;
};

// The drawing order: shadow, inset outline and guide shadows, then white.
constexpr Step STEPS[16] = {
    {0, 1, BLACK, 1, 1},   {1, 2, BLACK, 1, 1}, {2, 3, BLACK, 1, 1},
    {3, 0, BLACK, 1, 1},   {4, 5, BLACK, 1, 1}, {5, 6, BLACK, 1, 1},
    {6, 7, BLACK, 1, 1},   {7, 4, BLACK, 1, 1}, {8, 9, BLACK, 0, 1},
    {10, 11, BLACK, 0, 1}, {0, 1, WHITE, 1, 0}, {1, 2, WHITE, 1, 0},
    {2, 3, WHITE, 1, 0},   {3, 0, WHITE, 1, 0}, {8, 9, WHITE, 0, 0},
    {10, 11, WHITE, 0, 0},
};

int64_t FloorToPeriod(int64_t v) {
  const int64_t period = 65536;
  return (v >= 0 ? v / period : -((-v + period - 1) / period)) * period;
}

// Draws the wireframe of `points` over the fill, leaving out the lines that
// touch an omitted point and the steps (1-based) listed. Each line is moved
// by whole 16-bit periods so that its start is near 0: the plotted pixels
// only depend on positions modulo 65536.
void DrawExpected(Canvas* canvas, const Points& points,
                  const std::vector<int>& omittedPoints,
                  const std::vector<int>& omittedSteps) {
  canvas->Clear(FILL);
  auto omitted = [](const std::vector<int>& list, int v) {
    return std::find(list.begin(), list.end(), v) != list.end();
  };
  for (int s = 0; s < 16; ++s) {
    const Step& step = STEPS[s];
    if (omitted(omittedSteps, s + 1) || omitted(omittedPoints, step.from) ||
        omitted(omittedPoints, step.to)) {
      continue;
    }
    const int64_t x0 = int64_t{points[step.from].first} + step.shift;
    const int64_t y0 = int64_t{points[step.from].second} + step.shift;
    const int64_t x1 = int64_t{points[step.to].first} + step.shift;
    const int64_t y1 = int64_t{points[step.to].second} + step.shift;
    const int64_t bx = FloorToPeriod(x0);
    const int64_t by = FloorToPeriod(y0);
    DrawLine(static_cast<int32_t>(x0 - bx), static_cast<int32_t>(y0 - by),
             static_cast<int32_t>(x1 - bx), static_cast<int32_t>(y1 - by),
             step.colour, step.thick, canvas->buffer());
  }
}

Points UnturnedPoints(int32_t ox, int32_t oy) {
  Points p = {{{0, 0},
               {100, 0},
               {100, 80},
               {0, 80},
               {1, 1},
               {99, 1},
               {99, 79},
               {1, 79},
               {0, 40},
               {100, 40},
               {50, 80},
               {50, 0}}};
  for (Pixel& q : p) {
    q.first += ox;
    q.second += oy;
  }
  return p;
}

constexpr int32_t W = 230;
constexpr int32_t H = 200;

// The canvas as the host's output, which the wireframe is drawn into.
int32_t Render(fake::Host* host, const Plane& card, ScreenOrigin origin,
               Canvas* canvas, bool marker = false) {
  canvas->Clear(STALE);
  host->output = *canvas->buffer();
  return DrawPreviewWireframe(&host->in, &card, origin, marker, &host->output);
}

TEST(Wireframe, UnturnedCardTwelvePointsAndOriginShift) {
  for (int16_t origin : {int16_t{0}, int16_t{100}}) {
    SCOPED_TRACE(origin);
    PreviewHost host;
    Canvas actual(W, H);
    EXPECT_EQ(
        Render(&host, UnturnedCard(), ScreenOrigin{origin, origin}, &actual),
        0);
    // One fill of the whole output with the host's colour, through the
    // host's own records.
    ASSERT_EQ(host.fills.size(), 1u);
    EXPECT_FALSE(host.fills[0].colour.has_value());
    EXPECT_TRUE(host.fills[0].wholeBuffer);
    EXPECT_EQ(host.ProblemText(), "");

    Canvas expected(W, H);
    DrawExpected(&expected, UnturnedPoints(origin, origin), {}, {});
    EXPECT_TRUE(actual.SameAs(expected));
    EXPECT_TRUE(actual.GuardsIntact());

    // White outline on the corners, its shadow one pixel right and below,
    // the inset shadow inside, the guides crossing at the centre.
    const int32_t o = origin;
    EXPECT_TRUE(SamePixel(actual.At(o + 0, o + 0), WHITE));
    EXPECT_TRUE(SamePixel(actual.At(o + 101, o + 81), WHITE));
    EXPECT_TRUE(SamePixel(actual.At(o + 102, o + 82), BLACK));
    EXPECT_TRUE(SamePixel(actual.At(o + 3, o + 3), BLACK));
    EXPECT_TRUE(SamePixel(actual.At(o + 4, o + 4), FILL));
    EXPECT_TRUE(SamePixel(actual.At(o + 50, o + 40), WHITE));
    EXPECT_TRUE(SamePixel(actual.At(o + 51, o + 41), BLACK));
    EXPECT_TRUE(SamePixel(actual.At(o + 52, o + 42), FILL));
  }
}

TEST(Wireframe, FillFailureIsReturnedAndNothingIsDrawn) {
  PreviewHost host;
  host.behaviour.fillResult = 7;
  Canvas canvas(W, H);
  EXPECT_EQ(Render(&host, UnturnedCard(), ScreenOrigin{0, 0}, &canvas, true),
            7);
  EXPECT_EQ(host.fills.size(), 1u);
  // The host filled and then answered 7: no line is drawn after it.
  EXPECT_TRUE(canvas.Lit(FILL).empty());
  EXPECT_TRUE(canvas.GuardsIntact());
}

TEST(Wireframe, CornerBehindTheEyeIsMirroredThroughTheCentre) {
  // Divisor -0.5 for an offset of (20, -10): qx = -40, qy = 20.
  PreviewHost host;
  Plane card = UnturnedCard();
  card.corners[0] = {20.0, -10.0, -150.0, 1.0};
  Canvas actual(W, H);
  EXPECT_EQ(Render(&host, card, ScreenOrigin{5, 7}, &actual), 0);

  Points points = UnturnedPoints(5, 7);
  points[0] = {50 - 40 + 5, 40 + 20 + 7};
  points[4] = {50 - 39 + 5, 40 + 19 + 7};
  Canvas expected(W, H);
  DrawExpected(&expected, points, {}, {});
  EXPECT_TRUE(actual.SameAs(expected));
}

TEST(Wireframe, MidpointDivisorIsFlooredWhateverItsSign) {
  // Midpoint divisors -0.5, 0.005, 0, 0.00001: all divided by 0.01. The
  // corners come from the plane record and stay where they are.
  for (double offset : {-150.0, -99.5, -100.0, -99.999}) {
    SCOPED_TRACE(offset);
    PreviewHost host;
    Canvas actual(W, H);
    EXPECT_EQ(
        Render(&host, Moved(UnturnedCard(), DiagonalMatrix(1, 1, 1), offset),
               ScreenOrigin{0, 0}, &actual),
        0);
    Points points = UnturnedPoints(0, 0);
    points[8] = {-4950, 40};
    points[9] = {5050, 40};
    points[10] = {50, 4040};
    points[11] = {50, -3960};
    Canvas expected(W, H);
    DrawExpected(&expected, points, {}, {});
    EXPECT_TRUE(actual.SameAs(expected));
  }
}

TEST(Wireframe, MidpointsAreMovedByTheRotationAndTheDistanceOffset) {
  // Halved and shifted by (4, -6) by the matrix, then twice as far away.
  Matrix4 rotation = DiagonalMatrix(0.5, 0.5, 1.0);
  rotation.m[12] = 4.0;
  rotation.m[13] = -6.0;
  PreviewHost host;
  Canvas actual(W, H);
  EXPECT_EQ(Render(&host, Moved(UnturnedCard(), rotation, 100.0),
                   ScreenOrigin{0, 0}, &actual),
            0);
  Points points = UnturnedPoints(0, 0);
  points[8] = {39, 37};
  points[9] = {64, 37};
  points[10] = {52, 47};
  points[11] = {52, 27};
  Canvas expected(W, H);
  DrawExpected(&expected, points, {}, {});
  EXPECT_TRUE(actual.SameAs(expected));
}

struct UnusableCase {
  std::string name;
  Plane card;
  ScreenOrigin origin;
  Points points;  // where the usable points land
  std::vector<int> omittedPoints;
  std::vector<int> omittedSteps;
};

void PrintTo(const UnusableCase& c, std::ostream* os) { *os << c.name; }

// Every case sits at origin (20, 20), so that a position saturated to -2^31
// (column and row 0 after the 16-bit reduction) would show up.
constexpr int16_t O = 20;

UnusableCase CornerCase(std::string name, const std::vector<int>& corners,
                        double z, Points points, std::vector<int> omitted) {
  Plane card = UnturnedCard();
  for (int corner : corners) card.corners[corner].z = z;
  return {std::move(name),    card, ScreenOrigin{O, O}, points,
          std::move(omitted), {}};
}

std::vector<UnusableCase> UnusableCases() {
  std::vector<UnusableCase> cases;
  const Points plain = UnturnedPoints(O, O);
  cases.push_back(
      CornerCase("corner_at_the_eye_plane", {1}, -100.0, plain, {1, 5}));
  cases.push_back(CornerCase("two_corners_at_the_eye_plane", {0, 1}, -100.0,
                             plain, {0, 1, 4, 5}));
  cases.push_back(CornerCase("corner_just_behind_the_eye_plane", {3},
                             -100.0000000001, plain, {3, 7}));
  {
    // A tiny positive divisor is floored at 0.01: far out, but drawn.
    Points far = plain;
    far[2] = {5050 + O, 4040 + O};
    far[6] = {5049 + O, 4039 + O};
    cases.push_back(CornerCase("corner_just_in_front_is_floored", {2},
                               -99.9999999, far, {}));
  }
  {
    // Divisor -2^-24 for corners 0 and 1: each lands about 2^29.6 pixels
    // out, on opposite sides, so the top edges span more than 2^30 and are
    // left out; the side edges are long but in range and drawn.
    Plane card = UnturnedCard(128.0);
    card.corners[0].z = -128.0 - 0x1p-17;
    card.corners[1].z = -128.0 - 0x1p-17;
    Points far = plain;
    far[0] = {838860850 + O, 671088680 + O};
    far[1] = {-838860750 + O, 671088680 + O};
    far[4] = {838860849 + O, 671088679 + O};
    far[5] = {-838860749 + O, 671088679 + O};
    cases.push_back({"top_edge_beyond_line_range",
                     card,
                     ScreenOrigin{O, O},
                     far,
                     {},
                     {1, 5, 11}});
  }
  cases.push_back({"midpoints_not_a_number",
                   Moved(UnturnedCard(), DiagonalMatrix(1, 1, 1),
                         std::numeric_limits<double>::quiet_NaN()),
                   ScreenOrigin{O, O},
                   plain,
                   {8, 9, 10, 11},
                   {}});
  cases.push_back({"midpoints_beyond_int32",
                   Moved(UnturnedCard(), DiagonalMatrix(1e8, 1, 1), 0.0),
                   ScreenOrigin{O, O},
                   plain,
                   {8, 9},
                   {}});
  {
    // Corner 1 lands at exactly 2^31, one beyond the 32-bit range; its inset
    // corner would fit, but is left out with it. Corner 2 lands nearby, so
    // the inset edge 5-6 would otherwise be short and drawn.
    Plane card = UnturnedCard();
    card.corners[1].x = 2147483648.0 - 70.0;
    card.corners[2].x = 2147483638.0 - 70.0;
    Points points = plain;
    points[2] = {2147483638, 100};
    points[6] = {2147483637, 99};
    cases.push_back({"inset_of_an_unusable_corner",
                     card,
                     ScreenOrigin{O, O},
                     points,
                     {1, 5},
                     {3, 7, 13}});
  }
  {
    // Corner 1 at x = 2^31 - 1, corner 2 just left of it: the shadow of the
    // right edge, one further, starts past the 32-bit maximum and wraps to
    // column 0; the other lines to them span about 2^31.
    Plane card = UnturnedCard();
    card.corners[1].x = 2147483647.0 - 70.0;
    card.corners[2].x = 2147483600.0 - 70.0;
    Points points = UnturnedPoints(O, 0);
    points[1] = {2147483647, 0};
    points[2] = {2147483600, 80};
    points[5] = {2147483646, 1};
    points[6] = {2147483599, 79};
    cases.push_back({"shadow_past_int32_max",
                     card,
                     ScreenOrigin{O, 0},
                     points,
                     {},
                     {1, 3, 5, 7, 11, 13}});
  }
  return cases;
}

class UnusablePositions : public testing::TestWithParam<UnusableCase> {};

TEST_P(UnusablePositions, DropOnlyTheirLines) {
  const UnusableCase& c = GetParam();
  PreviewHost host;
  Canvas actual(W, H);
  EXPECT_EQ(Render(&host, c.card, c.origin, &actual), 0);
  Canvas expected(W, H);
  DrawExpected(&expected, c.points, c.omittedPoints, c.omittedSteps);
  EXPECT_TRUE(actual.SameAs(expected));
  EXPECT_TRUE(actual.GuardsIntact());
}

INSTANTIATE_TEST_SUITE_P(Preview, UnusablePositions,
                         testing::ValuesIn(UnusableCases()),
                         [](const testing::TestParamInfo<UnusableCase>& info) {
                           return info.param.name;
                         });

TEST(Wireframe, ShadowWrappedPastInt32MaxReachesColumnZero) {
  const UnusableCase c = UnusableCases().back();
  PreviewHost host;
  Canvas actual(W, H);
  Render(&host, c.card, c.origin, &actual);
  // The shadow from (2^31, 1) to (2147483601, 81), seen modulo 65536.
  Canvas shadow(W, H);
  DrawLine(0, 1, -47, 81, BLACK, 1, shadow.buffer());
  ASSERT_FALSE(shadow.Lit().empty());
  for (const Pixel& p : shadow.Lit()) {
    EXPECT_TRUE(SamePixel(actual.At(p.first, p.second), BLACK))
        << p.first << ", " << p.second;
  }
}

TEST(Wireframe, WithoutHighlightOnlyFillBlackAndWhiteAppear) {
  for (const UnusableCase& c : UnusableCases()) {
    SCOPED_TRACE(c.name);
    PreviewHost host;
    Canvas canvas(W, H);
    Render(&host, c.card, c.origin, &canvas);
    bool anyWhite = false;
    for (int32_t y = 0; y < H; ++y) {
      for (int32_t x = 0; x < W; ++x) {
        const PixelARGB8 p = canvas.At(x, y);
        ASSERT_TRUE(SamePixel(p, FILL) || SamePixel(p, BLACK) ||
                    SamePixel(p, WHITE))
            << x << ", " << y;
        anyWhite = anyWhite || SamePixel(p, WHITE);
      }
    }
    EXPECT_TRUE(anyWhite);
  }
}

TEST(Wireframe, CardOutsideTheOutputLeavesOnlyTheFill) {
  PreviewHost host;
  Canvas canvas(W, H);
  EXPECT_EQ(Render(&host, UnturnedCard(), ScreenOrigin{-1000, -1000}, &canvas),
            0);
  EXPECT_TRUE(canvas.Lit(FILL).empty());
}

TEST(Wireframe, HighlightMarkerIsDrawnLastAndTheCardIsLeftAlone) {
  // The light mirrored through the centre: a green marker on the crossing
  // of the guide lines.
  PreviewHost host;
  Plane card = UnturnedCard();
  card.light = {50.0, 40.0, -100.0};
  const Plane before = card;
  Canvas actual(W, H);
  EXPECT_EQ(Render(&host, card, ScreenOrigin{100, 100}, &actual, true), 0);

  Canvas expected(W, H);
  DrawExpected(&expected, UnturnedPoints(100, 100), {}, {});
  const int16_t blocks[5][2] = {
      {150, 140}, {152, 140}, {148, 140}, {150, 142}, {150, 138}};
  for (const auto& b : blocks) {
    PlotPoint(b[0], b[1], GREEN, 1, expected.buffer());
  }
  EXPECT_TRUE(actual.SameAs(expected));
  EXPECT_TRUE(SamePixel(actual.At(150, 140), GREEN));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(card.corners[i].x, before.corners[i].x);
    EXPECT_EQ(card.corners[i].y, before.corners[i].y);
    EXPECT_EQ(card.corners[i].z, before.corners[i].z);
  }
  EXPECT_EQ(card.centerX, before.centerX);
  EXPECT_EQ(card.centerY, before.centerY);
}

}  // namespace
}  // namespace preview_test
