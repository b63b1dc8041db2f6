// The host's copy and fill split large areas among its threads: the result
// is the one rows written one by one give, overlapping copies included.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/effect_api.h"
#include "standin/services/pixels.h"
#include "standin/state/host_effect.h"
#include "tests/standin/pixel_compare.h"

namespace standin {
namespace {

constexpr int32_t kWidth = 700;   // 700 x 500 is above the size from which
constexpr int32_t kHeight = 500;  // the host splits the rows

// Rows of kWidth pixels plus spare ones, so stray writes show.
struct Canvas {
  explicit Canvas(int32_t rows, int32_t stride = kWidth + 3)
      : pixels(static_cast<size_t>(stride) * rows) {
    for (size_t i = 0; i < pixels.size(); ++i) {
      pixels[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8),
                   static_cast<uint8_t>(i >> 16), 9};
    }
    buffer = {pixels.data(), stride * 4, kWidth, rows, {0, 0, kWidth, rows}};
  }
  std::vector<PixelARGB8> pixels;
  PixelBuffer buffer;
};

HostSettings Threads(int threads) {
  HostSettings settings;
  settings.threads = threads;
  return settings;
}

HostEffect& Host(int threads) {
  static HostEffect one(Threads(1));
  static HostEffect many(Threads(8));
  return threads == 1 ? one : many;
}

TEST(ParallelPixels, FillGivesTheSerialPicture) {
  for (const PixelARGB8 colour :
       {PixelARGB8{0, 0, 0, 0}, PixelARGB8{1, 2, 3, 4}}) {
    Canvas serial(kHeight), parallel(kHeight);
    const ExtentRect rect{3, 2, kWidth - 1, kHeight - 5};
    ASSERT_EQ(FillPixels(&Host(1), &colour, &rect, &serial.buffer), 0);
    ASSERT_EQ(FillPixels(&Host(8), &colour, &rect, &parallel.buffer), 0);
    EXPECT_TRUE(serial.pixels == parallel.pixels);
    EXPECT_EQ(parallel.pixels[static_cast<size_t>(kWidth + 3) * 2 + 3], colour);
  }
}

TEST(ParallelPixels, CopyGivesTheSerialPicture) {
  const Canvas from(kHeight, kWidth + 1);
  Canvas serial(kHeight), parallel(kHeight);
  ASSERT_EQ(
      CopyPixels(&Host(1), &from.buffer, &serial.buffer, nullptr, nullptr), 0);
  ASSERT_EQ(
      CopyPixels(&Host(8), &from.buffer, &parallel.buffer, nullptr, nullptr),
      0);
  EXPECT_TRUE(serial.pixels == parallel.pixels);
}

// A copy of a buffer onto itself one row lower runs top to bottom, row by
// row, whatever the thread count.
TEST(ParallelPixels, OverlappingCopyRunsRowByRow) {
  Canvas serial(kHeight + 1), parallel(kHeight + 1);
  const auto shifted = [](Canvas& c) {
    PixelBuffer lower = c.buffer;
    lower.data = c.pixels.data() + (kWidth + 3);
    lower.height = kHeight;
    PixelBuffer upper = c.buffer;
    upper.height = kHeight;
    return std::pair{upper, lower};
  };
  auto [serialFrom, serialTo] = shifted(serial);
  auto [parallelFrom, parallelTo] = shifted(parallel);
  ASSERT_EQ(CopyPixels(&Host(1), &serialFrom, &serialTo, nullptr, nullptr), 0);
  ASSERT_EQ(CopyPixels(&Host(8), &parallelFrom, &parallelTo, nullptr, nullptr),
            0);
  EXPECT_TRUE(serial.pixels == parallel.pixels);
}

}  // namespace
}  // namespace standin
