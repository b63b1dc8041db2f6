// The picture reader on valid pictures that its decoder's header query
// reports wrongly: a BMP file of rows stored from the top (a negative
// height) is read, as other readers read it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "frontend/pictures/image_io.h"
#include "standin/session/image.h"
#include "tests/support/measured_run.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

void Put16(Bytes& bytes, size_t at, uint32_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

void Put32(Bytes& bytes, size_t at, uint32_t value) {
  Put16(bytes, at, value & 0xFFFF);
  Put16(bytes, at + 2, value >> 16);
}

// A 24-bit BMP of 3 x 2 pixels, each its own colour: (row, column, 0x40) as
// red, green and blue; the rows stored from the top when topDown says so
// (the height negative), from the bottom otherwise.
Bytes SmallBmp(bool topDown) {
  constexpr int kWidth = 3;
  constexpr int kHeight = 2;
  constexpr size_t kRowBytes = 12;  // 9 bytes of pixels, padded to 4
  constexpr size_t kPixelsAt = 14 + 40;
  Bytes bytes(kPixelsAt + kRowBytes * kHeight, 0);
  bytes[0] = 'B';
  bytes[1] = 'M';
  Put32(bytes, 2, static_cast<uint32_t>(bytes.size()));
  Put32(bytes, 10, kPixelsAt);
  Put32(bytes, 14, 40);
  Put32(bytes, 18, kWidth);
  Put32(bytes, 22, static_cast<uint32_t>(topDown ? -kHeight : kHeight));
  Put16(bytes, 26, 1);
  Put16(bytes, 28, 24);
  for (int y = 0; y < kHeight; ++y) {
    const int stored = topDown ? y : kHeight - 1 - y;
    for (int x = 0; x < kWidth; ++x) {
      const size_t at = kPixelsAt + kRowBytes * stored + 3 * size_t(x);
      bytes[at] = 0x40;  // blue, green, red
      bytes[at + 1] = static_cast<uint8_t>(x);
      bytes[at + 2] = static_cast<uint8_t>(y);
    }
  }
  return bytes;
}

TEST(Reader, TopDownBmpIsReadRowsFromTheTop) {
  const Bytes topDown = SmallBmp(true);
  EXPECT_EQ(orvane::pictures::DeclaredSize(topDown), std::make_pair(3, 2));
  const standin::Image image =
      orvane::pictures::DecodeImage(topDown, "top-down.bmp");
  ASSERT_EQ(image.width, 3);
  ASSERT_EQ(image.height, 2);
  const standin::Image bottomUp =
      orvane::pictures::DecodeImage(SmallBmp(false), "bottom-up.bmp");
  ASSERT_EQ(bottomUp.width, 3);
  ASSERT_EQ(bottomUp.height, 2);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
      for (const standin::Image* read : {&image, &bottomUp}) {
        const PixelARGB8& p = read->at(x, y);
        EXPECT_EQ(p.red, y);
        EXPECT_EQ(p.green, x);
        EXPECT_EQ(p.blue, 0x40);
        EXPECT_EQ(p.alpha, 255);
      }
    }
  }
}

// Through the tool, which said "3 x -2 pixels: it has none" (exit 3).
TEST(Reader, TopDownBmpRenders) {
  const fs::path folder =
      fs::temp_directory_path() / ("orvane-reader-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const Bytes bmp = SmallBmp(true);
  std::ofstream(folder / "top-down.bmp", std::ios::binary)
      .write(reinterpret_cast<const char*>(bmp.data()),
             static_cast<std::streamsize>(bmp.size()));
  const test_support::MeasuredRun run = test_support::RunTool(
      {"render", "--quiet", (folder / "top-down.bmp").string(), "-o",
       (folder / "out.png").string()},
      folder / "errors.txt");
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(fs::exists(folder / "out.png"));
  fs::remove_all(folder);
}

}  // namespace
