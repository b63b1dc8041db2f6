// The render command's host settings and sequence names as typed, and the
// host's reduced-resolution layer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/standin/pixel_compare.h"
#include "tool/cli/frame_pattern.h"
#include "tool/cli/host_options.h"
#include "tool/image/downsample.h"

// Checks how typed option texts, frame file names and reduced-size pictures come out, mostly by
// running tables of inputs against written-out results. Accepted texts are compared by value,
// while refused ones go through ExpectRefused as a callable, so that the throw happens inside its
// try block. The downsampling tests build small pictures by hand and compare whole rows of pixels.
// The comparison here lets EXPECT_EQ match rectangles edge by edge.
inline bool operator==(const ExtentRect& a, const ExtentRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right &&
         a.bottom == b.bottom;
}

namespace orvane::tool {
namespace {

using ::testing::HasSubstr;

// Calls parse and expects std::invalid_argument with both texts.
template <typename Parse>
void ExpectRefused(Parse parse, const std::string& option,
                   const std::string& message, const std::string& text) {
  try {
    parse();
    // Reached only when parse returns normally. The failure is not fatal, so the caller's loop
    // still tries its remaining texts.
    ADD_FAILURE() << text << " was accepted";
  } catch (const std::invalid_argument& e) {
    // Each expectation prints the refused text, since one call site serves a whole table. An
    // exception of another type is not caught here and fails the test.
    EXPECT_THAT(e.what(), HasSubstr(option)) << text;
    EXPECT_THAT(e.what(), HasSubstr(message)) << text;
  }
}

// Each name is checked in both directions, so a pattern must also recover the number it wrote. The
// width is a minimum: 12345 under %04d keeps its five digits. A doubled percent sign is literal,
// so "%%d" gives "%d" and takes no number.
TEST(FramePattern, NamesFramesAsPrintfWould) {
  const struct {
    std::string pattern;
    int64_t frame;
    std::string name;
  } cases[] = {
      {"card_%04d.png", 7, "card_0007.png"},
      {"card_%04d.png", 12345, "card_12345.png"},
      {"%d.png", 42, "42.png"},
      {"f%3d.png", 5, "f  5.png"},
      {"100%%_%02d.png", 3, "100%_03.png"},
      {"out/%%d_%d_%%.png", 1, "out/%d_1_%.png"},
      {"%010d", 1, "0000000001"},
  };
  for (const auto& c : cases) {
    const FramePattern pattern(c.pattern, "-o");
    EXPECT_EQ(pattern.NameOf(c.frame), c.name) << c.pattern;
    EXPECT_EQ(pattern.FrameOf(c.name), c.frame) << c.pattern;
  }
}

// Only the names NameOf writes are a pattern's frames.
TEST(FramePattern, ReadsBackOnlyTheNamesItWrites) {
  const FramePattern zeros("card_%04d.png", "-o");
  const FramePattern spaces("f%3d.png", "-o");
  // A name that does not fit gives nullopt, not an exception. With %04d frame 7 is written 0007,
  // so both 7 and 00007 are refused although they have the same value.
  for (const std::string name :
       {"card_7.png", "card_00007.png", "card_-001.png", "card_+007.png",
        "card_.png", "card_00x7.png", "card_0007.jpg", "xcard_0007.png"}) {
    EXPECT_EQ(zeros.FrameOf(name), std::nullopt) << name;
  }
  // Frame 0 is a real result and must stay distinct from nullopt.
  EXPECT_EQ(zeros.FrameOf("card_0000.png"), 0);
  // Width 3 pads 5 with two spaces; this name has only one.
  EXPECT_EQ(spaces.FrameOf("f 5.png"), std::nullopt);
  EXPECT_EQ(spaces.FrameOf("f   .png"), std::nullopt);
  EXPECT_EQ(spaces.FrameOf("f1234.png"), 1234);
}

TEST(FramePattern, RefusesAnythingButOneFrameNumber) {
  // The message quotes the pattern from the percent sign up to the first character that cannot
  // belong: %ld is reported as '%l' and %4.2d as '%4.'. In %00d the first zero asks for padding
  // and the second is a width of 0, which is out of range.
  const struct {
    std::string pattern;
    std::string message;
  } cases[] = {
      {"card.png", "no frame number"},
      {"100%%.png", "no frame number"},
      {"%d_%d.png", "more than one frame number"},
      {"%s.png", "'%s' is not a frame number"},
      {"%x.png", "'%x' is not a frame number"},
      {"%ld.png", "'%l' is not a frame number"},
      {"%-4d.png", "'%-' is not a frame number"},
      {"%+d.png", "'%+' is not a frame number"},
      {"%.3d.png", "'%.' is not a frame number"},
      {"%4.2d.png", "'%4.' is not a frame number"},
      {"%n", "'%n' is not a frame number"},
      {"%*d", "'%*' is not a frame number"},
      {"card_%", "'%' is not a frame number"},
      {"%04", "'%04' is not a frame number"},
      {"%00d", "the width must be 1 to 10"},
      {"%11d", "the width must be 1 to 10"},
      {"%123d", "too wide"},
  };
  for (const auto& c : cases) {
    ExpectRefused([&] { FramePattern(c.pattern, "-o"); }, "-o", c.message,
                  c.pattern);
  }
}

// The result is the N of 1/N, from 1 to 64. A sign or a space before N is refused too, though
// common number parsers accept both.
TEST(HostOptions, Downsample) {
  EXPECT_EQ(ParseDownsample("1/1"), 1);
  EXPECT_EQ(ParseDownsample("1/2"), 2);
  EXPECT_EQ(ParseDownsample("1/64"), 64);
  for (const char* text : {"", "2", "1/0", "1/65", "2/3", "1/-2", "1/2.5",
                           "1/+2", "1/ 2", "half"}) {
    ExpectRefused([&] { ParseDownsample(text); }, "--downsample", "1/N", text);
  }
}

TEST(HostOptions, Canvas) {
  // The order is left, top, right, bottom, and negative edges are allowed.
  EXPECT_EQ(ParseCanvas("0,0,200,100"), (ExtentRect{0, 0, 200, 100}));
  EXPECT_EQ(ParseCanvas("-50,-20,10,5"), (ExtentRect{-50, -20, 10, 5}));
  // 300000000 would fit in 32 bits but is refused with the same message as malformed text. Equal
  // edges are refused as well, so an accepted canvas is never empty.
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"", "four whole numbers"},
      {"0,0,200", "four whole numbers"},
      {"0,0,200,100,5", "four whole numbers"},
      {"0,0,2x,100", "four whole numbers"},
      {"0,0,,100", "four whole numbers"},
      {"0,0,1e3,100", "four whole numbers"},
      {"0,0,300000000,100", "four whole numbers"},
      {"10,0,10,100", "left must lie below right"},
      {"0,50,100,20", "top below bottom"},
  };
  for (const auto& c : cases) {
    ExpectRefused([&] { ParseCanvas(c.text); }, "--canvas", c.message, c.text);
  }
}

TEST(HostOptions, Colours) {
  // Names match in any letter case. Six digits give an opaque colour; with eight, the first pair
  // is alpha, so #80aBcDeF has alpha 0x80.
  const struct {
    std::string text;
    PixelARGB8 colour;
  } cases[] = {
      {"transparent", {0, 0, 0, 0}},
      {"black", {255, 0, 0, 0}},
      {"White", {255, 255, 255, 255}},
      {"grey", {255, 128, 128, 128}},
      {"GRAY", {255, 128, 128, 128}},
      {"#102030", {255, 0x10, 0x20, 0x30}},
      {"#80aBcDeF", {0x80, 0xAB, 0xCD, 0xEF}},
      {"#00000000", {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseColour(c.text, "--background"), c.colour) << c.text;
  }
  for (const char* text :
       {"", "#", "#12345", "#1234567", "#123456789", "#ggg000", "102030",
        "#+12345", "purple", "0x102030"}) {
    ExpectRefused([&] { ParseColour(text, "--background"); }, "--background",
                  "#RRGGBB", text);
  }
}

TEST(HostOptions, Ranges) {
  const struct {
    std::string text;
    int64_t first;
    int64_t last;
  } cases[] = {{"1-10", 1, 10}, {"3-5", 3, 5}, {"7", 7, 7}, {"10-10", 10, 10}};
  for (const auto& c : cases) {
    // The second argument is the last frame allowed. A single number stands for a range of one
    // frame, but an open end such as "3-" is refused.
    const FrameRange range = ParseRange(c.text, 10);
    EXPECT_EQ(range.first, c.first) << c.text;
    EXPECT_EQ(range.last, c.last) << c.text;
  }
  for (const char* text :
       {"", "0-5", "5-3", "1-11", "11", "-3", "3-", "a-b", "1-2-3", "1..4"}) {
    ExpectRefused([&] { ParseRange(text, 10); }, "--range",
                  "1 <= FIRST <= LAST <= 10", text);
  }
}

// Copies one row out of the row-after-row pixels; y must lie inside the picture. At width 3, row 1
// is elements 3 to 5.
std::vector<PixelARGB8> Row(const standin::Image& image, int32_t y) {
  return {image.pixels.begin() + y * image.width,
          image.pixels.begin() + (y + 1) * image.width};
}

TEST(Downsample, AveragesBlocksWeightedByAlpha) {
  // 5 x 3 at 1/2: 3 x 2, the last column and row from partial blocks.
  standin::Image full = standin::Image::Blank(5, 3);
  // Pixels are written alpha, red, green, blue. The colours under zero alpha differ on purpose, to
  // show whether they leak into a mean.
  const PixelARGB8 row0[] = {{255, 100, 0, 0},
                             {255, 201, 0, 0},
                             {0, 9, 9, 9},
                             {0, 3, 4, 5},
                             {100, 7, 8, 9}};
  const PixelARGB8 row1[] = {{255, 100, 0, 0},
                             {255, 100, 0, 0},
                             {0, 1, 2, 3},
                             {0, 2, 2, 2},
                             {50, 10, 20, 30}};
  const PixelARGB8 row2[] = {{255, 0, 0, 0},
                             {85, 255, 255, 255},
                             {1, 2, 3, 4},
                             {2, 4, 6, 8},
                             {7, 7, 7, 7}};
  for (int32_t x = 0; x < 5; ++x) {
    full.at(x, 0) = row0[x];
    full.at(x, 1) = row1[x];
    full.at(x, 2) = row2[x];
  }
  const standin::Image reduced = Downsample(full, 2);
  // The sizes round up, 5 / 2 to 3 and 3 / 2 to 2. They are asserted first because Row reads by
  // them.
  ASSERT_EQ(reduced.width, 3);
  ASSERT_EQ(reduced.height, 2);
  // (100 + 201 + 100 + 100) / 4 = 125.25; a fully transparent block takes
  // the plain mean (9 + 3 + 1 + 2) / 4 = 3.75 -> 4 and so on; alpha
  // (100 + 50) / 2 = 75, red (7*100 + 10*50) / 150 = 8.
  EXPECT_EQ(Row(reduced, 0),
            (std::vector<PixelARGB8>{
                {255, 125, 0, 0}, {0, 4, 4, 5}, {75, 8, 12, 16}}));
  // (255 * 0 + 85 * 255) / 340 = 63.75 -> 64; alpha 340 / 2 = 170;
  // (1 * 2 + 2 * 4) / 3 = 3.33 -> 3, alpha 3 / 2 = 1.5 -> 2 (halves up).
  EXPECT_EQ(
      Row(reduced, 1),
      (std::vector<PixelARGB8>{{170, 64, 64, 64}, {2, 3, 5, 7}, {7, 7, 7, 7}}));
}

TEST(Downsample, FactorOneKeepsThePicture) {
  standin::Image full = standin::Image::Blank(2, 1);
  full.at(0, 0) = {1, 2, 3, 4};
  full.at(1, 0) = {5, 6, 7, 8};
  EXPECT_EQ(Downsample(full, 1).pixels, full.pixels);
  EXPECT_THROW(Downsample(full, 0), std::invalid_argument);
  // A factor larger than the picture leaves one pixel. Its alpha is (1 + 5) / 2 = 3, divided by
  // the two pixels present, not by 64. An unweighted red would be 4 instead of 5.
  const standin::Image one = Downsample(full, 8);
  ASSERT_EQ(one.pixels.size(), 1u);
  EXPECT_EQ(one.pixels[0], (PixelARGB8{3, 5, 6, 7}));  // (2*1 + 6*5) / 6
}

TEST(Downsample, ExtentsCoverAtLeastTheFullSizeArea) {
  EXPECT_EQ(DownsampleExtent({0, 0, 200, 100}, 2), (ExtentRect{0, 0, 100, 50}));
  // Left and top round down, right and bottom round up: -3 / 2 gives -2 and 5 / 2 gives 3. Plain
  // integer division would give -1 and 2 and cut off the edges.
  EXPECT_EQ(DownsampleExtent({-3, -4, 5, 7}, 2), (ExtentRect{-2, -2, 3, 4}));
  EXPECT_EQ(DownsampleExtent({-3, -4, 5, 7}, 1), (ExtentRect{-3, -4, 5, 7}));
}

}  // namespace
}  // namespace orvane::tool
