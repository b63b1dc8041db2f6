// BMP and TGA files against what their header declares: a file shorter than
// its header, or with fewer bytes than its pixels need (or, TGA, can
// possibly be coded in), is refused before any pixel memory is taken.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/pictures/raster_guards.h"
#include "tests/support/measured_run.h"

namespace {

namespace fs = std::filesystem;
using orvane::pictures::BmpPixelsFitFile;
using orvane::pictures::CheckTgaData;
using orvane::pictures::TgaData;
using test_support::MeasuredRun;
using test_support::RunTool;
using Bytes = std::vector<uint8_t>;

// Stores the low 16 bits little-endian, the byte order of both TGA and BMP: 0x4000 (16384) becomes
// 00 40. Higher bits are dropped, so a 32-bit field takes two calls. The bytes must already exist,
// since the index is not checked.
void Put16(Bytes& bytes, size_t at, uint32_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

struct TgaHeader {
  uint8_t type = 2;  // true colour; 10 run-length coded, 1 and 9 indexed
  uint32_t width = 1;
  uint32_t height = 1;
  uint8_t bits = 32;
  uint8_t idLength = 0;
  uint32_t mapEntries = 0;  // a colour map of 24-bit entries when not 0
};

// The header and then `after` bytes.
Bytes Tga(const TgaHeader& h, size_t after) {
  // A TGA header is 18 bytes. Fields not set below stay 0, the image descriptor in byte 17 among
  // them. No room is added for an image ID or a colour map, so `after` has to count those bytes
  // too.
  Bytes bytes(18 + after, 0);
  bytes[0] = h.idLength;
  bytes[1] = h.mapEntries != 0 ? 1 : 0;
  bytes[2] = h.type;
  Put16(bytes, 5, h.mapEntries);
  bytes[7] = h.mapEntries != 0 ? 24 : 0;
  Put16(bytes, 12, h.width);
  Put16(bytes, 14, h.height);
  bytes[16] = h.bits;
  return bytes;
}

TEST(RasterData, TgaFilesAreWeighedAgainstWhatTheirPixelsNeed) {
  const TgaHeader huge{.width = 16384, .height = 16384};
  Bytes oneShort = Tga(huge, 0);
  // The descriptor is the last of the 18 bytes, so 17 remain and the size fields in bytes 12 to 15
  // can still be read.
  oneShort.pop_back();  // no image descriptor
  // One run-length packet covers at most 128 pixels with a count byte and one 4-byte pixel. 256
  // pixels therefore need at least 2 x 5 = 10 bytes.
  const TgaHeader runs{.type = 10, .width = 256, .height = 1};
  // The pixels need 2 x 4 = 8 bytes after the 10 of the ID.
  const TgaHeader named{.width = 2, .height = 1, .idLength = 10};
  // Two map entries of 3 bytes take 6 bytes, and four one-byte indices take 4 more.
  const TgaHeader indexed{
      .type = 1, .width = 4, .height = 1, .bits = 8, .mapEntries = 2};
  const struct {
    const char* name;
    Bytes tga;
    TgaData expected;
  } cases[] = {
      {"empty", {}, TgaData::kShortHeader},
      {"one byte short of a header, 16384 x 16384", oneShort,
       TgaData::kShortHeader},
      {"a header and no pixels, 16384 x 16384", Tga(huge, 0),
       TgaData::kShortPixels},
      {"one pixel of 4 bytes", Tga({}, 4), TgaData::kFits},
      {"one byte short of it", Tga({}, 3), TgaData::kShortPixels},
      {"256 pixels run-length coded: two packets of 5 bytes", Tga(runs, 10),
       TgaData::kFits},
      {"one byte short of them", Tga(runs, 9), TgaData::kShortPixels},
      {"an image ID before the pixels", Tga(named, 10 + 8), TgaData::kFits},
      {"the image ID counted as pixels", Tga(named, 10 + 7),
       TgaData::kShortPixels},
      {"a colour map before the pixels", Tga(indexed, 6 + 4), TgaData::kFits},
      {"the colour map counted as pixels", Tga(indexed, 6 + 3),
       TgaData::kShortPixels},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckTgaData(c.tga), c.expected) << c.name;
  }
}

// A BMP header of 40 bytes and `after` bytes of pixels.
Bytes Bmp(uint32_t width, int32_t height, uint16_t bits, size_t after) {
  // The file header takes 14 bytes and the info header 40. Fields not written below, such as the
  // compression at byte 30, stay 0.
  Bytes bytes(14 + 40 + after, 0);
  bytes[0] = 'B';
  bytes[1] = 'M';
  Put16(bytes, 14, 40);
  Put16(bytes, 18, width & 0xFFFF);
  Put16(bytes, 20, width >> 16);
  // The cast keeps the two's complement bits, so -2 is stored as FE FF FF FF. A negative height
  // marks rows stored from the top.
  const auto rows = static_cast<uint32_t>(height);
  Put16(bytes, 22, rows & 0xFFFF);
  Put16(bytes, 24, rows >> 16);
  Put16(bytes, 26, 1);
  Put16(bytes, 28, bits);
  return bytes;
}

TEST(RasterData, BmpFilesAreWeighedAgainstWhatTheirRowsNeed) {
  // The limit for 3 x 2 pixels of 24 bits is 2 x 9 = 18 bytes: the padding of each row to 12 bytes
  // is not asked for.
  const struct {
    const char* name;
    Bytes bmp;
    bool fits;
  } cases[] = {
      {"3 x 2 of 24 bits", Bmp(3, 2, 24, 18), true},
      {"one byte short of them", Bmp(3, 2, 24, 17), false},
      {"stored from the top", Bmp(3, -2, 24, 18), true},
      {"from the top, one byte short", Bmp(3, -2, 24, 17), false},
      {"16384 x 16384 of 1 bit", Bmp(16384, 16384, 1, 0), false},
      // The decoder took 1 GiB for it before it refused the depth.
      {"16384 x 16384 of 0 bits", Bmp(16384, 16384, 0, 0), false},
      {"8 x 1 of 0 bits, read as 1", Bmp(8, 1, 0, 1), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BmpPixelsFitFile(c.bmp), c.fits) << c.name;
  }
}

// Runs the tool itself on files written to a temporary folder. The process id in the folder's name
// keeps test processes running at the same time apart.
class RasterDataTool : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("orvane-raster-data-" + std::to_string(getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path Write(const std::string& name, const Bytes& bytes) {
    fs::path file = folder_ / name;
    // The temporary stream closes at the end of this statement, so the bytes have left its buffer
    // before the tool opens the file.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return file;
  }

  // Each run writes to the same out.png, so a test that checks for the picture must first remove
  // that of an earlier run.
  MeasuredRun Render(const fs::path& input) {
    return RunTool({"render", "--quiet", input.string(), "-o",
                    (folder_ / "out.png").string()},
                   folder_ / "errors.txt");
  }

  fs::path folder_;
};

// 17 bytes declaring 16384 x 16384 once took 3.1 GB and gave an all-zero
// picture with exit 0.
TEST_F(RasterDataTool, TgaShorterThanItsHeaderIsRefusedBeforeItsPixels) {
  // A picture of one pixel shows that the tool accepts what Tga builds, and its peak memory is the
  // baseline for the refused file.
  const MeasuredRun plain = Render(Write("small.tga", Tga({}, 4)));
  ASSERT_EQ(plain.code, 0) << plain.err;
  // Otherwise the last check would find this run's picture.
  fs::remove(folder_ / "out.png");
  Bytes bytes = Tga({.width = 16384, .height = 16384}, 0);
  bytes.pop_back();
  const fs::path input = Write("short.tga", bytes);
  const MeasuredRun run = Render(input);
  EXPECT_EQ(run.code, 3);
  EXPECT_NE(run.err.find(input.string() +
                         ": the picture cannot be decoded (the file is "
                         "shorter than a TGA header)"),
            std::string::npos)
      << run.err;
  // The declared pixels would take 16384 x 16384 x 4 bytes, 1 GiB, so a margin of 8 MiB allows for
  // noise between runs but not for a pixel buffer.
  EXPECT_LT(run.peakKilobytes, plain.peakKilobytes + 8 * 1024)
      << "small picture: " << plain.peakKilobytes << " KB";
  EXPECT_FALSE(fs::exists(folder_ / "out.png"));
}

}  // namespace
