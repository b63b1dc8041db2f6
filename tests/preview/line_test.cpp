/*
 * Checks line and point drawing on guarded canvases in two ways. A table lists the exact pixels of
 * short lines, including ties, clipping and coordinates that wrap at 16 bits. For longer lines, a
 * plain stepper plots every single point through PlotPoint, and DrawLine, which skips stretches
 * outside the buffer, has to leave an identical canvas. Seeded random lines and hand-picked
 * extremes feed that comparison; the full 32-bit span is checked against known pixels instead, as
 * stepping it would take about four billion points.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "canvas.h"
#include "geometry/numeric.h"
#include "preview/preview.h"
#include "tests/support/plain_line.h"

namespace preview_test {
namespace {

// Four different channel values, so a swapped or dropped channel shows up in SamePixel.
constexpr PixelARGB8 INK = {255, 10, 20, 30};

// The expected pixels may come in any order and may repeat, since the test passes them through
// Sorted(); the reversed cases list them in drawing order.
struct LineCase {
  std::string name;
  int32_t x0, y0, x1, y1;
  uint8_t thick;
  std::vector<Pixel> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LineCase. Failures then show the case's name instead of its raw bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class LineTable : public testing::TestWithParam<LineCase> {};

TEST_P(LineTable, LightsTheSteppedPixels) {
  const LineCase& c = GetParam();
  Canvas canvas(12, 10);
  DrawLine(c.x0, c.y0, c.x1, c.y1, INK, c.thick, canvas.buffer());
  EXPECT_EQ(canvas.Lit(), Sorted(c.expected));
  for (const Pixel& p : canvas.Lit()) {
    EXPECT_TRUE(SamePixel(canvas.At(p.first, p.second), INK));
  }
  EXPECT_TRUE(canvas.GuardsIntact());
}

// Both ends are included, and toX below fromX gives no pixels.
std::vector<Pixel> Row(int32_t y, int32_t fromX, int32_t toX) {
  std::vector<Pixel> row;
  for (int32_t x = fromX; x <= toX; ++x) row.emplace_back(x, y);
  return row;
}

std::vector<Pixel> Join(std::vector<std::vector<Pixel>> parts) {
  std::vector<Pixel> all;
  for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Direction matters on a tie: from (0, 0) to (4, 2), column 1 lies half way between rows and steps
// to row 1, while the reversed line steps back to row 0 there. A thick point covers two by two
// pixels, right and down from its own. Wrapping keeps the low 16 bits as a signed number: 65538
// becomes 2, 40000 becomes -25536, -65535 becomes 1, INT32_MAX becomes -1 and INT32_MIN becomes 0.
INSTANTIATE_TEST_SUITE_P(
    Bresenham, LineTable,
    testing::Values(
        LineCase{"shallow",
                 0,
                 0,
                 5,
                 2,
                 0,
                 {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
        LineCase{"shallow_reversed",
                 5,
                 2,
                 0,
                 0,
                 0,
                 {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
        LineCase{"zero_error_steps_minor",
                 0,
                 0,
                 4,
                 2,
                 0,
                 {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
        LineCase{"zero_error_reversed_differs",
                 4,
                 2,
                 0,
                 0,
                 0,
                 {{4, 2}, {3, 1}, {2, 1}, {1, 0}, {0, 0}}},
        LineCase{
            "steep", 2, 0, 0, 4, 0, {{2, 0}, {1, 1}, {1, 2}, {0, 3}, {0, 4}}},
        LineCase{"steep_reversed",
                 0,
                 4,
                 2,
                 0,
                 0,
                 {{0, 4}, {1, 3}, {1, 2}, {2, 1}, {2, 0}}},
        LineCase{"diagonal", 0, 0, 3, 3, 0, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        LineCase{"diagonal_reversed",
                 3,
                 3,
                 0,
                 0,
                 0,
                 {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        LineCase{"single_point", 3, 3, 3, 3, 0, {{3, 3}}},
        LineCase{"starts_outside",
                 -2,
                 -1,
                 4,
                 3,
                 0,
                 {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 3}}},
        LineCase{"ends_outside",
                 4,
                 3,
                 -2,
                 -1,
                 0,
                 {{4, 3}, {3, 2}, {2, 2}, {1, 1}, {0, 0}}},
        LineCase{"thick", 0, 0, 4, 1, 1,
                 Join({Row(0, 0, 2), Row(1, 0, 5), Row(2, 2, 5)})},
        LineCase{"thick_reversed", 4, 1, 0, 0, 1,
                 Join({Row(0, 0, 3), Row(1, 0, 5), Row(2, 3, 5)})},
        LineCase{"thick_clipped_by_top_left",
                 10,
                 8,
                 13,
                 11,
                 1,
                 {{10, 8}, {11, 8}, {10, 9}, {11, 9}}},
        LineCase{"thick_clipped_reversed",
                 13,
                 11,
                 10,
                 8,
                 1,
                 {{10, 8}, {11, 8}, {10, 9}, {11, 9}}},
        LineCase{"wraps_to_low_16_bits", 65538, 1, 65541, 1, 0, Row(1, 2, 5)},
        LineCase{"wraps_reversed", 65541, 1, 65538, 1, 0, Row(1, 2, 5)},
        LineCase{"wraps_to_negative", 40000, 2, 40003, 2, 0, {}},
        LineCase{"wraps_to_negative_reversed", 40003, 2, 40000, 2, 0, {}},
        LineCase{"negative_y_wraps_into_row_1", 3, -65535, 5, -65535, 0,
                 Row(1, 3, 5)},
        LineCase{"int32_ends", INT32_MAX, 4, INT32_MAX - 2, 4, 0, {}},
        LineCase{"int32_min_is_column_0", INT32_MIN, 4, INT32_MIN + 2, 4, 0,
                 Row(4, 0, 2)}),
    [](const testing::TestParamInfo<LineCase>& info) {
      // GoogleTest needs these names to be unique and made of letters, digits and underscores.
      return info.param.name;
    });

TEST(PlotPoint, ThickBlockIsDroppedByItsTopLeftPixel) {
  Canvas canvas(12, 10);
  // The block from (-1, 0) would cover (0, 0) and (0, 1), yet nothing is drawn: a top-left pixel
  // outside drops the whole block.
  PlotPoint(-1, 0, INK, 1, canvas.buffer());
  PlotPoint(0, -1, INK, 1, canvas.buffer());
  PlotPoint(12, 0, INK, 1, canvas.buffer());
  PlotPoint(0, 10, INK, 1, canvas.buffer());
  EXPECT_TRUE(canvas.Lit().empty());
  // With the top-left pixel inside, the block is clipped instead, and only one of its four pixels
  // is left in the corner. The canvas is not cleared afterwards, so this pixel is expected again
  // below.
  PlotPoint(11, 9, INK, 1, canvas.buffer());
  EXPECT_EQ(canvas.Lit(), (std::vector<Pixel>{{11, 9}}));
  PlotPoint(11, 3, INK, 1, canvas.buffer());
  PlotPoint(4, 9, INK, 1, canvas.buffer());
  EXPECT_EQ(canvas.Lit(), Sorted({{11, 3}, {11, 4}, {4, 9}, {5, 9}, {11, 9}}));
  EXPECT_TRUE(canvas.GuardsIntact());
}

TEST(PlotPoint, ThinWritesOnePixelAndTheWholeColour) {
  Canvas canvas(12, 10);
  // A low alpha shows that the colour is copied as it is, not blended with the background.
  const PixelARGB8 translucent = {7, 200, 100, 50};
  PlotPoint(0, 0, translucent, 0, canvas.buffer());
  PlotPoint(11, 9, translucent, 0, canvas.buffer());
  // The ends of the signed 16-bit range lie outside this canvas and must be rejected without
  // touching the guards.
  PlotPoint(-32768, 5, translucent, 0, canvas.buffer());
  PlotPoint(32767, 5, translucent, 0, canvas.buffer());
  EXPECT_EQ(canvas.Lit(), (std::vector<Pixel>{{0, 0}, {11, 9}}));
  EXPECT_TRUE(SamePixel(canvas.At(11, 9), translucent));
  EXPECT_TRUE(canvas.GuardsIntact());
}

TEST(PlotPoint, BottomUpBufferUsesTheSignedStride) {
  // The buffer's data points at the last stored row and its rowBytes is negative. Reading the
  // stride as positive would walk into the guard rows; the expected pixels are those of the same
  // shapes on a top-down canvas.
  Canvas canvas(12, 10, /*bottomUp=*/true);
  DrawLine(-2, -1, 4, 3, INK, 0, canvas.buffer());
  PlotPoint(10, 8, INK, 1, canvas.buffer());
  EXPECT_EQ(canvas.Lit(), Sorted({{0, 0},
                                  {1, 1},
                                  {2, 2},
                                  {3, 2},
                                  {4, 3},
                                  {10, 8},
                                  {11, 8},
                                  {10, 9},
                                  {11, 9}}));
  EXPECT_TRUE(canvas.GuardsIntact());
}

TEST(DrawLine, EmptyBufferIsLeftAlone) {
  Canvas canvas(12, 10);
  // The copy still points at the canvas's pixels, so a write made in spite of the zero width or
  // the negative height would show up in Lit() or in the guards.
  PixelBuffer empty = *canvas.buffer();
  empty.width = 0;
  DrawLine(0, 0, 5, 5, INK, 1, &empty);
  empty = *canvas.buffer();
  empty.height = -3;
  DrawLine(0, 0, 5, 5, INK, 1, &empty);
  EXPECT_TRUE(canvas.Lit().empty());
  EXPECT_TRUE(canvas.GuardsIntact());
}

// The plain stepper's points, each plotted as the rasteriser plots them.
void PlainLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1,
               PixelARGB8 colour, uint8_t thick, const PixelBuffer* buffer) {
  test_support::StepLine(x0, y0, x1, y1, [&](int64_t x, int64_t y) {
    // The stepper counts in 64 bits, and each point is reduced to 16 bits only when it is plotted.
    // The line's shape therefore comes from the full coordinates, and the wrapping affects only
    // where its points land.
    PlotPoint(Low16(static_cast<int32_t>(x)), Low16(static_cast<int32_t>(y)),
              colour, thick, buffer);
  });
}

struct Size {
  int32_t width, height;
};

// Lines of every kind: short ones around the buffer, ones that cross the
// 16-bit period, long ones that re-enter the buffer many times, ones at the
// ends of the 32-bit range.
class RandomLines {
 public:
  explicit RandomLines(uint64_t seed) : rng_(seed) {}

  // Picks a start, a length along each axis and a sign for each, then clamps both ends to 32 bits.
  // maxLength bounds the longer side except for the short lines of kind 0, which stay within 200
  // steps.
  void Next(int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1,
            int64_t maxLength) {
    const int64_t kind = Uniform(0, 4);
    int64_t sx, sy;
    if (kind == 0) {
      sx = Uniform(-70, 120);
      sy = Uniform(-70, 120);
    } else if (kind == 1) {
      // A multiple of 65536 vanishes in the low 16 bits, so these distant starts still land near
      // the buffer: 3 * 65536 + 5 is 196613 and reduces to 5.
      sx = Uniform(-32768, 32767) * int64_t{65536} + Uniform(-40, 40);
      sy = Uniform(-32768, 32767) * int64_t{65536} + Uniform(-40, 40);
    } else if (kind == 2) {
      sx = Uniform(INT32_MIN, INT32_MAX);
      sy = Uniform(INT32_MIN, INT32_MAX);
    } else {
      // Kinds 3 and 4 both come here, so about two fifths of the lines start within 100 of an end
      // of the 32-bit range.
      sx = Uniform(0, 1) ? INT32_MAX - Uniform(0, 100)
                         : INT32_MIN + Uniform(0, 100);
      sy = Uniform(0, 1) ? INT32_MAX - Uniform(0, 100)
                         : INT32_MIN + Uniform(0, 100);
    }
    const int64_t major = kind == 0 ? Uniform(0, 200) : Uniform(0, maxLength);
    int64_t minor;
    // Axis-aligned, exactly diagonal and almost axis-aligned lines are drawn on purpose, as a
    // uniform slope would hardly ever produce them; the remaining two values give an arbitrary
    // slope.
    switch (Uniform(0, 4)) {
      case 0:
        minor = 0;
        break;
      case 1:
        minor = major;
        break;
      case 2:
        minor = Uniform(0, 3) < major ? Uniform(0, 3) : major;
        break;
      default:
        minor = Uniform(0, major);
        break;
    }
    int64_t ex = Uniform(0, 1) ? major : minor;
    // Gives the other axis whichever length ex did not take; when both are equal, either choice is
    // the same.
    int64_t ey = ex == major ? minor : major;
    ex = Uniform(0, 1) ? ex : -ex;
    ey = Uniform(0, 1) ? ey : -ey;
    *x0 = Clamp(sx);
    *y0 = Clamp(sy);
    *x1 = Clamp(sx + ex);
    *y1 = Clamp(sy + ey);
  }

  int64_t Uniform(int64_t lo, int64_t hi) {
    // Both bounds are included. The standard fixes the engine's sequence but not the
    // distribution's method, so a seed repeats the same lines only with the same standard library.
    return std::uniform_int_distribution<int64_t>(lo, hi)(rng_);
  }

 private:
  // Sums of start and length can leave the 32-bit range, so they are formed in 64 bits and cut
  // here. A start 10 below INT32_MAX with a length of 100 ends at INT32_MAX, which shortens the
  // line and can change its slope.
  static int32_t Clamp(int64_t v) {
    return static_cast<int32_t>(v < INT32_MIN   ? INT32_MIN
                                : v > INT32_MAX ? INT32_MAX
                                                : v);
  }
  std::mt19937_64 rng_;
};

void ExpectSameAsPlain(const Size& size, int32_t x0, int32_t y0, int32_t x1,
                       int32_t y1, uint8_t thick) {
  Canvas plain(size.width, size.height);
  Canvas fast(size.width, size.height);
  PlainLine(x0, y0, x1, y1, INK, thick, plain.buffer());
  DrawLine(x0, y0, x1, y1, INK, thick, fast.buffer());
  // The whole storage is compared, guards and slack included. ASSERT only leaves this helper, so
  // the calling loop goes on with its next line.
  ASSERT_TRUE(fast.SameAs(plain))
      << "(" << x0 << ", " << y0 << ") to (" << x1 << ", " << y1 << ") thick "
      << int{thick} << " on " << size.width << " x " << size.height;
}

TEST(DrawLine, SkippingMatchesPlainSteppingOnRandomLines) {
  const Size sizes[] = {{1, 1}, {3, 2}, {12, 10}, {37, 23}, {1, 40}};
  RandomLines lines(20240611);
  for (int i = 0; i < 4000; ++i) {
    int32_t x0, y0, x1, y1;
    // 2^17 steps are two 16-bit periods, enough for a line to leave the buffer and come back.
    lines.Next(&x0, &y0, &x1, &y1, int64_t{1} << 17);
    // The bounds are the indices of sizes and have to change along with the array.
    const Size& size = sizes[lines.Uniform(0, 4)];
    ExpectSameAsPlain(size, x0, y0, x1, y1,
                      static_cast<uint8_t>(lines.Uniform(0, 1)));
  }
}

TEST(DrawLine, SkippingMatchesPlainSteppingOnLongLines) {
  RandomLines lines(77);
  for (int i = 0; i < 16; ++i) {
    int32_t x0, y0, x1, y1;
    // 2^25 steps span 512 periods. The plain stepper visits each of them, which is why there are
    // only 16 lines.
    lines.Next(&x0, &y0, &x1, &y1, int64_t{1} << 25);
    ExpectSameAsPlain({40, 30}, x0, y0, x1, y1,
                      static_cast<uint8_t>(lines.Uniform(0, 1)));
  }
}

TEST(DrawLine, SkippingMatchesPlainSteppingOnWideBuffers) {
  // Wider than the 16-bit positive range: only columns below 32768 are
  // reachable.
  RandomLines lines(5);
  for (int i = 0; i < 40; ++i) {
    int32_t x0, y0, x1, y1;
    lines.Next(&x0, &y0, &x1, &y1, int64_t{1} << 18);
    ExpectSameAsPlain({40000, 2}, x0, y0, x1, y1, 1);
    // The same line on a tall buffer puts the rows, not the columns, past the 16-bit limit.
    ExpectSameAsPlain({2, 40000}, x0, y0, x1, y1, 0);
  }
}

TEST(DrawLine, NearlyAxisAlignedLongLinesMatchPlainStepping) {
  // One minor step in a very long line: the minor coordinate's closed form
  // has to land on the exact step.
  const int32_t cases[][4] = {
      {-8000000, 5, 8000000, 6},         {8000000, 6, -8000000, 5},
      {3, -8000000, 4, 8000000},         {4, 8000000, 3, -8000000},
      {-65536 * 100, 0, 65536 * 100, 1}, {5, 5, 5 + (1 << 23), 5 + (1 << 23)},
  };
  // From x = -8000000 to 8000000 the single row step falls half way, around x = 0, inside the
  // buffer, where an error of one step would be visible. Each of the first two long lines is also
  // drawn backwards, because a tie resolves by direction.
  for (const auto& c : cases) {
    ExpectSameAsPlain({12, 10}, c[0], c[1], c[2], c[3], 0);
    ExpectSameAsPlain({12, 10}, c[0], c[1], c[2], c[3], 1);
  }
}

TEST(DrawLine, WholeInt32RangeIsSteppedExactly) {
  // End points 2^32 - 1 apart; only the points whose 16-bit reductions land
  // in the buffer can be lit, and the skipping finds them.
  Canvas canvas(12, 10);
  // The line passes the buffer once per 65536 columns, and each pass lights the same twelve
  // pixels, so the row ends up full.
  DrawLine(INT32_MIN, 3, INT32_MAX, 3, INK, 0, canvas.buffer());
  EXPECT_EQ(canvas.Lit(), Row(3, 0, 11));
  Canvas diagonal(12, 10);
  DrawLine(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, INK, 0,
           diagonal.buffer());
  std::vector<Pixel> expected;
  // Both coordinates start at a multiple of 65536 and move together, so they stay equal after the
  // reduction. The ten rows end the diagonal at (9, 9), although the canvas has twelve columns.
  for (int32_t k = 0; k < 10; ++k) expected.emplace_back(k, k);
  EXPECT_EQ(diagonal.Lit(), expected);
  EXPECT_TRUE(canvas.GuardsIntact());
  EXPECT_TRUE(diagonal.GuardsIntact());
}

}  // namespace
}  // namespace preview_test
