#include "standin/sampling/source_sampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <ostream>
#include <random>
#include <thread>
#include <vector>

#include "standin/sampling/sampler_slot.h"

// Beside PixelARGB8, where the test macros look for them.
static bool operator==(const PixelARGB8& p, const PixelARGB8& q) {
  return p.alpha == q.alpha && p.red == q.red && p.green == q.green &&
         p.blue == q.blue;
}

static void PrintTo(const PixelARGB8& p, std::ostream* os) {
  *os << "{" << int(p.alpha) << ", " << int(p.red) << ", " << int(p.green)
      << ", " << int(p.blue) << "}";
}

namespace {

using standin::SourceSampler;

constexpr int32_t kOne = 65536;
constexpr int32_t kClamp = SourceSampler::kMaxRadius;

// A picture held apart from its memory layout, so that the reference never
// reads through the layout under test.
struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<PixelARGB8> pixels;  // row-major, top row first

  const PixelARGB8& at(int64_t x, int64_t y) const {
    return pixels[static_cast<size_t>(y * width + x)];
  }
};

Picture RandomPicture(int32_t width, int32_t height, uint32_t seed,
                      int minValue = 0) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> value(minValue, 255);
  Picture picture{width, height, {}};
  for (int32_t k = 0; k < width * height; ++k) {
    // Plenty of fully transparent and fully opaque pixels among the rest.
    const int pick = value(rng) % 8;
    const uint8_t alpha = pick == 0   ? 0
                          : pick == 1 ? 255
                                      : static_cast<uint8_t>(value(rng));
    picture.pixels.push_back(PixelARGB8{alpha, static_cast<uint8_t>(value(rng)),
                                        static_cast<uint8_t>(value(rng)),
                                        static_cast<uint8_t>(value(rng))});
  }
  return picture;
}

// The picture laid out in memory with a given row pitch (in bytes, a multiple
// of 4, at least 4 * width) and direction.
struct Layout {
  std::vector<uint32_t> words;
  PixelBuffer buffer{};

  Layout(const Picture& picture, int32_t pitch, bool bottomUp) {
    const size_t wordsPerRow = static_cast<size_t>(pitch / 4);
    words.assign(wordsPerRow * static_cast<size_t>(picture.height) + 1,
                 0xA5A5A5A5u);  // padding that must never be read as pixels
    auto* base = reinterpret_cast<uint8_t*>(words.data());
    for (int32_t y = 0; y < picture.height; ++y) {
      const int32_t memoryRow = bottomUp ? picture.height - 1 - y : y;
      std::memcpy(base + static_cast<size_t>(memoryRow) * pitch,
                  &picture.at(0, y), 4 * static_cast<size_t>(picture.width));
    }
    const size_t firstRow =
        bottomUp ? static_cast<size_t>(picture.height - 1) : 0;
    buffer.data = base + firstRow * pitch;
    buffer.rowBytes = bottomUp ? -pitch : pitch;
    buffer.width = picture.width;
    buffer.height = picture.height;
  }
};

// Weight of pixel column i in [c - r, c + r] (units of 2^-16 px; the pixel
// covers [i - 1/2, i + 1/2]); a radius <= 0 picks the nearest column.
int64_t Overlap(int64_t i, int64_t c, int64_t r) {
  const int64_t pixelLow = i * kOne - kOne / 2;
  const int64_t pixelHigh = pixelLow + kOne;
  if (r <= 0) {
    return pixelLow <= c && c < pixelHigh ? 1 : 0;
  }
  r = std::min<int64_t>(r, kClamp);
  return std::max<int64_t>(
      0, std::min(c + r, pixelHigh) - std::max(c - r, pixelLow));
}

uint8_t NearestHalfUp(unsigned __int128 n, unsigned __int128 d) {
  // The k with k - 1/2 <= n / d < k + 1/2.
  unsigned k = 0;
  while ((2 * k + 1) * d <= 2 * n) ++k;
  return static_cast<uint8_t>(k);
}

// Brute force over every pixel of the picture, 128-bit sums.
PixelARGB8 Reference(const Picture& picture, int32_t x, int32_t y, int32_t rx,
                     int32_t ry) {
  if (rx <= 0 && ry <= 0) {
    for (int32_t j = 0; j < picture.height; ++j) {
      for (int32_t i = 0; i < picture.width; ++i) {
        if (Overlap(i, x, 0) && Overlap(j, y, 0)) return picture.at(i, j);
      }
    }
    return PixelARGB8{};
  }
  unsigned __int128 sa = 0, sr = 0, sg = 0, sb = 0;
  for (int32_t j = 0; j < picture.height; ++j) {
    const int64_t wy = Overlap(j, y, ry);
    if (wy == 0) continue;
    for (int32_t i = 0; i < picture.width; ++i) {
      const int64_t wx = Overlap(i, x, rx);
      const PixelARGB8& p = picture.at(i, j);
      const unsigned __int128 wa =
          static_cast<unsigned __int128>(wx) * wy * p.alpha;
      sa += wa;
      sr += wa * p.red;
      sg += wa * p.green;
      sb += wa * p.blue;
    }
  }
  const auto extent = [](int64_t r) {
    return r <= 0 ? int64_t{1} : 2 * std::min<int64_t>(r, kClamp);
  };
  const unsigned __int128 area =
      static_cast<unsigned __int128>(extent(rx)) * extent(ry);
  if (sa == 0) return PixelARGB8{};
  return PixelARGB8{NearestHalfUp(sa, area), NearestHalfUp(sr, sa),
                    NearestHalfUp(sg, sa), NearestHalfUp(sb, sa)};
}

struct Query {
  int32_t x, y, rx, ry;
};

int32_t RandomRadius(std::mt19937& rng) {
  switch (std::uniform_int_distribution<int>(0, 7)(rng)) {
    case 0:
      return 0;
    case 1:
      return std::uniform_int_distribution<int32_t>(-kOne, 0)(rng);
    case 2:
      return std::uniform_int_distribution<int32_t>(1, 2 * kOne)(rng);
    case 3:  // what the filtered sampler asks for
      return std::uniform_int_distribution<int32_t>(32768, 524288)(rng);
    case 4:
      return 32768 * std::uniform_int_distribution<int32_t>(1, 16)(rng);
    case 5:
      return std::uniform_int_distribution<int32_t>(kClamp - 4,
                                                    kClamp + 4)(rng);
    case 6:
      return std::uniform_int_distribution<int32_t>(kClamp, INT32_MAX)(rng);
    default:
      return std::uniform_int_distribution<int32_t>(1, 40 * kOne)(rng);
  }
}

int32_t RandomPosition(std::mt19937& rng, int32_t size) {
  switch (std::uniform_int_distribution<int>(0, 5)(rng)) {
    case 0:  // whole and half pixels
      return 32768 *
             std::uniform_int_distribution<int32_t>(-6, 2 * size + 6)(rng);
    case 1:  // far outside
      return std::uniform_int_distribution<int32_t>(INT32_MIN, INT32_MAX)(rng);
    case 2:
      return (std::uniform_int_distribution<int>(0, 1)(rng) ? -1 : 1) *
             std::uniform_int_distribution<int32_t>(60 * kOne, 70 * kOne)(rng);
    default:
      return std::uniform_int_distribution<int32_t>(-4 * kOne,
                                                    (size + 4) * kOne)(rng);
  }
}

std::vector<Query> RandomQueries(const Picture& picture, uint32_t seed,
                                 int count) {
  std::mt19937 rng(seed);
  std::vector<Query> queries;
  for (int k = 0; k < count; ++k) {
    queries.push_back(Query{RandomPosition(rng, picture.width),
                            RandomPosition(rng, picture.height),
                            RandomRadius(rng), RandomRadius(rng)});
  }
  return queries;
}

// Through both kinds of instructions that sum small boxes: the widest this
// processor has and the two-lane ones every x86-64 processor has.
void ExpectMatchesReference(const Picture& picture, const PixelBuffer& buffer,
                            const std::vector<Query>& queries,
                            unsigned threads = 0) {
  for (const auto lanes :
       {SourceSampler::Lanes::kWidest, SourceSampler::Lanes::kTwo}) {
    SCOPED_TRACE(lanes == SourceSampler::Lanes::kTwo ? "two lanes" : "widest");
    const SourceSampler sampler(buffer, lanes);
    sampler.PrepareAreaSampling(threads);
    for (const Query& q : queries) {
      SCOPED_TRACE(testing::Message() << "x " << q.x << " y " << q.y << " rx "
                                      << q.rx << " ry " << q.ry);
      const PixelARGB8 expected = Reference(picture, q.x, q.y, q.rx, q.ry);
      ASSERT_EQ(sampler.Sample(q.x, q.y, q.rx, q.ry), expected);
      ASSERT_EQ(sampler.SampleDirect(q.x, q.y, q.rx, q.ry), expected);
    }
    EXPECT_TRUE(sampler.HasAreaTable());
  }
}

struct LayoutCase {
  const char* name;
  int32_t width, height;
  int32_t padBytes;
  bool bottomUp;
  unsigned threads;  // that build the table; 0 = the default
};

// Printed by name: GoogleTest would otherwise print the record's bytes,
// the padding after `bottomUp` too, which nothing initialises.
void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }

class SamplerExactness : public testing::TestWithParam<LayoutCase> {};

TEST_P(SamplerExactness, MatchesBruteForceAverage) {
  const LayoutCase& c = GetParam();
  const Picture picture = RandomPicture(c.width, c.height, 7u + c.width);
  const Layout layout(picture, 4 * c.width + c.padBytes, c.bottomUp);
  ExpectMatchesReference(picture, layout.buffer,
                         RandomQueries(picture, 11u + c.height, 3000),
                         c.threads);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, SamplerExactness,
    testing::Values(LayoutCase{"OnePixel", 1, 1, 0, false, 0},
                    LayoutCase{"Small", 7, 5, 0, false, 0},
                    LayoutCase{"Wide", 37, 3, 0, false, 0},
                    LayoutCase{"PaddedRows", 13, 11, 12, false, 0},
                    LayoutCase{"BottomUp", 9, 14, 0, true, 0},
                    LayoutCase{"BottomUpPadded", 6, 8, 20, true, 0},
                    LayoutCase{"ThreeBands", 7, 5, 0, false, 3},
                    LayoutCase{"BandPerColumn", 6, 8, 20, true, 6},
                    LayoutCase{"MoreThreadsThanColumns", 3, 9, 4, false, 8}),
    [](const testing::TestParamInfo<LayoutCase>& info) {
      return info.param.name;
    });

// A bright picture large enough that the running sums wrap around 2^32 many
// times, its table built by five threads; boxes up to the clamp fit inside it.
TEST(SamplerExactnessLarge, WrappedSumsStayExact) {
  const Picture picture = RandomPicture(311, 293, 5, 200);
  const Layout layout(picture, 4 * 311 + 8, true);
  std::mt19937 rng(3);
  std::vector<Query> queries = RandomQueries(picture, 17, 150);
  for (int k = 0; k < 150; ++k) {  // large boxes well inside
    queries.push_back(Query{
        std::uniform_int_distribution<int32_t>(140 * kOne, 170 * kOne)(rng),
        std::uniform_int_distribution<int32_t>(140 * kOne, 150 * kOne)(rng),
        std::uniform_int_distribution<int32_t>(kClamp - kOne, kClamp)(rng),
        std::uniform_int_distribution<int32_t>(kClamp - kOne, kClamp)(rng)});
  }
  ExpectMatchesReference(picture, layout.buffer, queries, 5);
}

// Boxes of one to six pixels a side (a radius <= 0 on one axis among them),
// at every fraction of a pixel, placed across each edge and corner of a
// padded bottom-up buffer and well inside it: where a sampler would switch
// between summing pixels and reading the table, and where clipping matters.
TEST(SamplerExactnessSmallBoxes, AcrossEdgesAndCorners) {
  const Picture picture = RandomPicture(9, 7, 41);
  const Layout layout(picture, 4 * 9 + 8, true);
  const int32_t radii[] = {0,
                           1,
                           kOne / 4,
                           kOne / 2 - 1,
                           kOne / 2,
                           kOne / 2 + 1,
                           3 * kOne / 4,
                           kOne,
                           kOne + 1,
                           3 * kOne / 2,
                           2 * kOne - 1,
                           2 * kOne,
                           5 * kOne / 2,
                           3 * kOne};
  std::mt19937 rng(43);
  std::uniform_int_distribution<int32_t> fraction(0, kOne - 1);
  const auto near = [&](int32_t size) {
    // Centres from two pixels outside one edge to two outside the other.
    const int32_t pixel =
        std::uniform_int_distribution<int32_t>(-2, size + 1)(rng);
    return pixel * kOne + fraction(rng) - kOne / 2;
  };
  std::vector<Query> queries;
  for (const int32_t rx : radii) {
    for (const int32_t ry : radii) {
      for (int k = 0; k < 12; ++k) {
        queries.push_back(
            Query{near(picture.width), near(picture.height), rx, ry});
      }
    }
  }
  ExpectMatchesReference(picture, layout.buffer, queries);
}

// Boxes over exactly two columns and two rows, at every pixel of a padded
// bottom-up buffer up to its last column and row, with edge weights from 1 to
// 65535 and a full 65536 (the whole column then counts as inner). Each pair
// of weights (w0, w1) of the same parity gives the box [c - r, c + r] with
// c = (i + 1/2) px + (w1 - w0) / 2 and r = (w0 + w1) / 2.
TEST(SamplerExactnessSmallBoxes, TwoByTwoAtEveryPixelAndWeight) {
  const Picture picture = RandomPicture(7, 5, 53);
  const Layout layout(picture, 4 * 7 + 12, true);
  const int32_t weights[2][4] = {{1, 3, 32767, kOne - 1},
                                 {2, kOne / 2, kOne - 2, kOne}};
  std::vector<Query> queries;
  for (const auto& parity : weights) {
    for (const int32_t w0 : parity) {
      for (const int32_t w1 : parity) {
        for (int32_t j = 0; j + 1 < picture.height; ++j) {
          for (int32_t i = 0; i + 1 < picture.width; ++i) {
            const auto centre = [&](int32_t n) {
              return n * kOne + kOne / 2 + (w1 - w0) / 2;
            };
            const int32_t r = (w0 + w1) / 2;
            queries.push_back(Query{centre(i), centre(j), r, r});
            queries.push_back(Query{centre(i), centre(j), r, kOne / 2});
          }
        }
      }
    }
  }
  ExpectMatchesReference(picture, layout.buffer, queries);
}

// The largest boxes summed from their pixels, three by three with extents up
// to 3 px less 2^-16, on a bright picture (the largest sums), at random
// fractions of a pixel, and 3 px exactly (four columns: the table's).
TEST(SamplerExactnessSmallBoxes, LargestThreeByThreeOnBrightPixels) {
  const Picture picture = RandomPicture(8, 6, 61, 230);
  const Layout layout(picture, 4 * 8, false);
  std::mt19937 rng(67);
  std::uniform_int_distribution<int32_t> centre(kOne, 5 * kOne);
  std::uniform_int_distribution<int32_t> radius(3 * kOne / 2 - 40,
                                                3 * kOne / 2);
  std::vector<Query> queries;
  for (int k = 0; k < 600; ++k) {
    queries.push_back(
        Query{centre(rng), centre(rng), radius(rng), radius(rng)});
  }
  ExpectMatchesReference(picture, layout.buffer, queries);
}

// What the small boxes' rounding rests on: for exact integers n and d with
// d < 2^45 and n / d below 256, the floor of the rounded quotient n / d is
// the true floor, also at k d - 1, where the quotient lies closest below an
// integer k.
TEST(SamplerExactnessSmallBoxes, RoundedQuotientsKeepTheirFloor) {
  std::mt19937_64 rng(71);
  for (int bits = 1; bits <= 45; ++bits) {
    std::uniform_int_distribution<uint64_t> pick(uint64_t{1} << (bits - 1),
                                                 (uint64_t{1} << bits) - 1);
    for (int trial = 0; trial < 8; ++trial) {
      const uint64_t d = trial == 0 ? (uint64_t{1} << bits) - 1 : pick(rng);
      for (uint64_t k = 1; k <= 256; ++k) {
        for (const uint64_t n : {k * d - 1, k * d, k * d + 1}) {
          const auto exact =
              static_cast<uint64_t>(static_cast<unsigned __int128>(n) / d);
          ASSERT_EQ(static_cast<uint64_t>(static_cast<double>(n) /
                                          static_cast<double>(d)),
                    exact)
              << "n " << n << " d " << d;
        }
      }
    }
  }
}

// Large boxes walked along each row at a steady step, as the effect asks for
// them, from outside one edge to outside the other, then steps between the
// far ends of the position range: the next box is foreseen from the last
// and its table entries fetched early, which must never change a sample.
TEST(SamplerExactnessLarge, StepsForeseenOffTheTableChangeNothing) {
  const Picture picture = RandomPicture(97, 61, 59, 100);
  const Layout layout(picture, 4 * 97 + 4, true);
  std::vector<Query> queries;
  for (const int32_t step : {5 * kOne + 123, 15 * kOne - 7, -9 * kOne}) {
    const int32_t radius = std::abs(step) / 2 + 4321;
    for (int32_t y = -12 * kOne; y < 73 * kOne; y += std::abs(step)) {
      const int32_t start = step > 0 ? -20 * kOne : 115 * kOne;
      for (int32_t k = 0; k < 150 * kOne / std::abs(step); ++k) {
        queries.push_back(Query{start + k * step, y, radius, radius - 999});
      }
    }
  }
  for (const int32_t x : {INT32_MIN, INT32_MAX, 0, INT32_MIN, 50 * kOne}) {
    queries.push_back(Query{x, x, 3 * kOne, kClamp});
    queries.push_back(Query{30 * kOne, x, kClamp, 0});
  }
  ExpectMatchesReference(picture, layout.buffer, queries);
}

class SamplerPoint : public testing::Test {
 protected:
  // Pixel (i, j) holds {10 (j + 1), i, j, 7}, but pixel (2, 0) has alpha 0.
  SamplerPoint() : picture{3, 2, {}} {
    for (int32_t j = 0; j < 2; ++j)
      for (int32_t i = 0; i < 3; ++i)
        picture.pixels.push_back(PixelARGB8{
            static_cast<uint8_t>(j == 0 && i == 2 ? 0 : 10 * (j + 1)),
            static_cast<uint8_t>(i), static_cast<uint8_t>(j), 7});
  }
  Picture picture;
};

TEST_F(SamplerPoint, NearestPixelWithTiesUpAndTransparentOutside) {
  const Layout layout(picture, 12, false);
  const SourceSampler sampler(layout.buffer);
  struct Case {
    int32_t x, y;
    int32_t i, j;  // expected pixel; -1 = outside
  };
  const Case cases[] = {
      {0, 0, 0, 0},
      {kOne + 32767, 0, 1, 0},  // just below the half: down
      {kOne + 32768, 0, 2, 0},  // the half: up
      {-32768, 32767, 0, 0},    // -0.5 rounds up to pixel 0
      {-32769, 0, -1, -1},      // just left of the buffer
      {2 * kOne + 32767, kOne + 32767, 2, 1},
      {2 * kOne + 32768, 0, -1, -1},  // just right of it
      {0, kOne + 32768, -1, -1},      // just below it
      {INT32_MIN, INT32_MIN, -1, -1},
      {INT32_MAX, 0, -1, -1},
      {2 * kOne, 0, 2, 0},  // alpha 0 comes back as stored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    const PixelARGB8 expected = c.i < 0 ? PixelARGB8{} : picture.at(c.i, c.j);
    EXPECT_EQ(sampler.Sample(c.x, c.y, 0, 0), expected);
    EXPECT_EQ(sampler.Sample(c.x, c.y, -5, INT32_MIN), expected);
  }
  EXPECT_EQ(sampler.Sample(2 * kOne, 0, 0, 0), (PixelARGB8{0, 2, 0, 7}));
}

TEST(SamplerArea, OnePixelBoxAtPixelCentreGivesThePixel) {
  const Picture picture = RandomPicture(6, 5, 21);
  const Layout layout(picture, 24, false);
  const SourceSampler sampler(layout.buffer);
  for (int32_t j = 0; j < 5; ++j) {
    for (int32_t i = 0; i < 6; ++i) {
      const PixelARGB8 p = picture.at(i, j);
      // Transparent pixels carry no colour once averaged.
      const PixelARGB8 expected = p.alpha == 0 ? PixelARGB8{} : p;
      EXPECT_EQ(sampler.Sample(i * kOne, j * kOne, 32768, 32768), expected)
          << i << ", " << j;
    }
  }
}

TEST(SamplerArea, ConstantColourHasNoFringe) {
  Picture picture = RandomPicture(8, 6, 4);
  for (PixelARGB8& p : picture.pixels) {
    p.red = 200;
    p.green = 3;
    p.blue = 129;
  }
  const Layout layout(picture, 32, false);
  const SourceSampler sampler(layout.buffer);
  for (const Query& q : RandomQueries(picture, 9, 2000)) {
    const PixelARGB8 s = sampler.Sample(q.x, q.y, q.rx, q.ry);
    if (!(s == PixelARGB8{})) {  // the box holds some alpha
      EXPECT_EQ((PixelARGB8{s.alpha, 200, 3, 129}), s);
    }
  }
  // A box half over the opaque corner, half outside.
  picture.pixels.assign(picture.pixels.size(), PixelARGB8{255, 200, 3, 129});
  const Layout opaque(picture, 32, false);
  EXPECT_EQ(SourceSampler(opaque.buffer).Sample(-32768, 0, kOne, 32768),
            (PixelARGB8{128, 200, 3, 129}));  // alpha 127.5 rounds up
}

TEST(SamplerArea, AllTransparentGivesTransparentBlack) {
  Picture picture = RandomPicture(5, 4, 8);
  for (PixelARGB8& p : picture.pixels) p.alpha = 0;
  const Layout layout(picture, 20, false);
  const SourceSampler sampler(layout.buffer);
  for (const Query& q : RandomQueries(picture, 10, 500)) {
    if (q.rx > 0 || q.ry > 0) {
      EXPECT_EQ(sampler.Sample(q.x, q.y, q.rx, q.ry), PixelARGB8{});
    }
  }
}

TEST(SamplerArea, RadiiAboveTheClampAreClamped) {
  const Picture picture = RandomPicture(5, 5, 12);
  const Layout layout(picture, 20, false);
  const SourceSampler sampler(layout.buffer);
  for (int32_t r : {kClamp + 1, 2 * kClamp, INT32_MAX}) {
    EXPECT_EQ(sampler.Sample(kOne, 2 * kOne, r, kOne),
              sampler.Sample(kOne, 2 * kOne, kClamp, kOne));
    EXPECT_EQ(sampler.Sample(kOne, 2 * kOne, 0, r),
              sampler.Sample(kOne, 2 * kOne, 0, kClamp));
  }
}

// The clamp is exactly 64 pixels: a box of that radius just reaches the
// pixel by one unit (colour, no alpha); a box one unit smaller, or a larger
// radius from one unit further away, misses it.
TEST(SamplerArea, TheClampIsSixtyFourPixels) {
  const Picture picture{1, 1, {PixelARGB8{255, 9, 8, 7}}};
  const Layout layout(picture, 4, false);
  const SourceSampler sampler(layout.buffer);
  const int32_t x = -32768 - kClamp + 1;
  EXPECT_EQ(sampler.Sample(x, 0, kClamp, 0), (PixelARGB8{0, 9, 8, 7}));
  EXPECT_EQ(sampler.Sample(0, x, 0, INT32_MAX), (PixelARGB8{0, 9, 8, 7}));
  EXPECT_EQ(sampler.Sample(x, 0, kClamp - 1, 0), PixelARGB8{});
  EXPECT_EQ(sampler.Sample(x - 1, 0, INT32_MAX, 0), PixelARGB8{});
  EXPECT_EQ(sampler.Sample(-x, 0, kClamp, kOne), (PixelARGB8{0, 9, 8, 7}));
  EXPECT_EQ(sampler.Sample(-x + 1, 0, kClamp, kOne), PixelARGB8{});
}

// One pixel of alpha 64 or 192 in a box 128 pixels wide and one row high has
// a mean alpha of exactly 0.5 or 1.5: the halves round up, and only as long
// as the radius is held at the clamp.
TEST(SamplerArea, HalvesRoundUpAtTheClamp) {
  struct Case {
    uint8_t alpha;
    int32_t radius;
    uint8_t expected;
  };
  const Case cases[] = {
      {64, kClamp, 1},      {64, INT32_MAX, 1},  {192, kClamp, 2},
      {192, kClamp + 1, 2}, {64, kClamp - 1, 1}, {63, kClamp, 0},
  };
  for (const Case& c : cases) {
    const Picture picture{1, 1, {PixelARGB8{c.alpha, 9, 8, 7}}};
    const Layout layout(picture, 4, false);
    const SourceSampler sampler(layout.buffer);
    for (int32_t x : {0, 63 * kOne, -63 * kOne + 1}) {
      EXPECT_EQ(sampler.Sample(x, 0, c.radius, 0),
                (PixelARGB8{c.expected, 9, 8, 7}))
          << int(c.alpha) << " " << c.radius << " " << x;
    }
  }
}

TEST(SamplerArea, EmptyBuffersAreTransparent) {
  uint32_t word = 0xFFFFFFFFu;
  const PixelBuffer cases[] = {
      {nullptr, 4, 1, 1, {}},
      {&word, 4, 0, 1, {}},
      {&word, 4, 1, 0, {}},
      {&word, 4, -1, 1, {}},
  };
  for (const PixelBuffer& buffer : cases) {
    const SourceSampler sampler(buffer);
    EXPECT_EQ(&sampler.source(), &buffer);
    EXPECT_EQ(sampler.Sample(0, 0, 0, 0), PixelARGB8{});
    EXPECT_EQ(sampler.Sample(0, 0, kOne, kOne), PixelARGB8{});
    EXPECT_FALSE(sampler.HasAreaTable());
  }
}

TEST(SamplerTable, HoldsSixteenBytesPerEntryWithGuardRowAndColumn) {
  const Picture picture = RandomPicture(10, 7, 2);
  const Layout layout(picture, 40, false);
  const SourceSampler sampler(layout.buffer);
  sampler.PrepareAreaSampling();
  EXPECT_EQ(sampler.AreaTableBytes(), 16u * 11u * 8u);
}

// Threads released together, each running all queries on a sampler whose
// table is not built yet, so the first area samples race to build it.
TEST(SamplerConcurrency, RacingThreadsMatchSerialResults) {
  const Picture picture = RandomPicture(640, 430, 30);
  const Layout layout(picture, 4 * 640, false);
  const std::vector<Query> queries = RandomQueries(picture, 31, 2000);
  std::vector<PixelARGB8> serial;
  {
    const SourceSampler sampler(layout.buffer);
    for (const Query& q : queries)
      serial.push_back(sampler.Sample(q.x, q.y, q.rx, q.ry));
  }
  constexpr int kThreads = 8;
  for (int round = 0; round < 5; ++round) {
    const SourceSampler sampler(layout.buffer);
    std::vector<std::vector<PixelARGB8>> results(kThreads);
    std::latch start(kThreads);
    {
      std::vector<std::jthread> threads;
      for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
          start.arrive_and_wait();
          // Each thread walks the queries from its own starting point.
          for (size_t k = 0; k < queries.size(); ++k) {
            const Query& q = queries[(k + 97 * t) % queries.size()];
            results[t].push_back(sampler.Sample(q.x, q.y, q.rx, q.ry));
          }
        });
      }
    }
    for (int t = 0; t < kThreads; ++t) {
      for (size_t k = 0; k < queries.size(); ++k) {
        ASSERT_EQ(results[t][k], serial[(k + 97 * t) % queries.size()])
            << "round " << round << " thread " << t << " query " << k;
      }
    }
  }
}

// A slot keeps the last table's memory for the next source's table (a
// video's frames take no new table each): pictures of the same size, a
// smaller and a larger one after a picture whose table filled that memory
// give what samplers of their own give, and so does a first source.
TEST(SamplerSlotTables, NextSourcesTablesAreTheirOwn) {
  struct Case {
    const char* what;
    int32_t width;
    int32_t height;
  };
  const Case cases[] = {
      {"first", 300, 200},
      {"same size", 300, 200},
      {"smaller", 170, 90},
      {"larger", 420, 260},
  };
  standin::SamplerSlot slot;
  uint32_t seed = 70;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Bright pixels first, dark ones next: what an earlier table left in
    // the memory would show.
    ++seed;
    const Picture picture =
        RandomPicture(c.width, c.height, seed, seed % 2 == 0 ? 200 : 0);
    const Layout layout(picture, 4 * c.width, false);
    slot.Set(layout.buffer);
    const SourceSampler own(layout.buffer);
    for (const Query& q : RandomQueries(picture, ++seed, 3000)) {
      if (q.rx <= 0 && q.ry <= 0) {
        continue;  // point samples go around the slot
      }
      const SamplingBlock block{q.rx, q.ry, 0, &layout.buffer};
      ASSERT_EQ(slot.SampleArea(q.x, q.y, block),
                own.Sample(q.x, q.y, q.rx, q.ry))
          << q.x << "," << q.y << " r " << q.rx << "," << q.ry;
    }
    slot.Clear();
  }
}

}  // namespace
