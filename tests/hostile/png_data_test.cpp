// PNG image data against the header: data that inflates past the declared
// picture (a decompression bomb, made here at test time) is refused as soon
// as it passes it, with the tool's memory that of a small picture, in the
// form the decoder reads it (zlib, or raw deflate after a CgBI chunk); a
// file cut short before IEND says so.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/pictures/picture_guards.h"
#include "tests/support/measured_run.h"
#include "tests/support/png_bomb.h"

namespace {

namespace fs = std::filesystem;
using orvane::pictures::CheckPngData;
using orvane::pictures::PngData;
using test_support::Deflate;
using test_support::DeflatedZeros;
using test_support::MeasuredRun;
using test_support::PngOfChunks;
using test_support::PngWithData;
using test_support::RgbaDataSize;
using test_support::RgbaHeader;
using test_support::RunTool;
using Bytes = std::vector<uint8_t>;

// The stored block that raw deflate reads at the start of ZlibShortRawLong.
constexpr size_t kStoredBlock = 0xF301;

// Bytes that zlib reads as a whole stream of two bytes and raw deflate as a
// stored block of kStoredBlock bytes followed by rawTail. The zlib header
// 78 01 begins, read as raw deflate, a stored block whose length pair is
// 01 F3 FE 0C; F3 FE 0C 00 is a final block of fixed codes for the bytes
// 4B F3, its first three bytes doubling as the rest of that pair.
Bytes ZlibShortRawLong(const Bytes& rawTail) {
  Bytes data = {0x78, 0x01, 0xF3, 0xFE, 0x0C, 0x00};
  const Bytef inflated[] = {0x4B, 0xF3};
  test_support::AppendWord(data,
                           static_cast<uint32_t>(adler32(1, inflated, 2)));
  data.resize(5 + kStoredBlock, 0);  // after the block's header and pair
  data.insert(data.end(), rawTail.begin(), rawTail.end());
  return data;
}

TEST(PngData, InflatedDataIsWeighedAgainstTheHeader) {
  const uint64_t exact = RgbaDataSize(64, 64);
  const struct {
    const char* name;
    std::vector<uint8_t> png;
    PngData expected;
  } cases[] = {
      {"exactly the declared size", PngWithData(64, 64, exact), PngData::kFits},
      {"less than declared (the decoder refuses it)",
       PngWithData(64, 64, exact - 1), PngData::kFits},
      {"one byte more", PngWithData(64, 64, exact + 1), PngData::kPastHeader},
      {"a bomb", PngWithData(64, 64, uint64_t{64} << 20), PngData::kPastHeader},
      {"no IEND", PngWithData(64, 64, exact, false), PngData::kNoEnd},
      {"not a PNG", {'G', 'I', 'F', '8', '9', 'a'}, PngData::kFits},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckPngData(c.png), c.expected) << c.name;
  }
}

TEST(PngData, DamagedDataAndInterlacedPassesAreJudged) {
  std::vector<uint8_t> damaged = PngWithData(64, 64, RgbaDataSize(64, 64));
  damaged[8 + 25 + 8] ^= 0xFF;  // the zlib header of the image data
  EXPECT_EQ(CheckPngData(damaged), PngData::kDamaged);

  // 10 x 10 RGBA, Adam7: passes of 2x2, 1x2, 3x1, 2x3, 5x2, 5x5, 10x5
  // pixels, each row with its filter byte.
  const uint64_t interlaced =
      2 * 9 + 2 * 5 + 1 * 13 + 3 * 9 + 2 * 21 + 5 * 21 + 5 * 41;
  for (const uint64_t inflated : {interlaced, interlaced + 1}) {
    std::vector<uint8_t> png = PngWithData(10, 10, inflated);
    png[8 + 8 + 12] = 1;  // interlace method in IHDR
    EXPECT_EQ(CheckPngData(png),
              inflated == interlaced ? PngData::kFits : PngData::kPastHeader)
        << inflated;
  }
}

// The decoder reads the image data as raw deflate once a CgBI chunk has
// come, anywhere before IEND and any number of times, and takes the header
// after any CgBI chunks; the guard reads it the same way.
TEST(PngData, CgbiChunksMakeTheDataRawWhereverTheyStand) {
  const Bytes header = RgbaHeader(64, 64);
  const uint64_t exact = RgbaDataSize(64, 64);
  const Bytes rawExact = DeflatedZeros(exact, Deflate::kRaw);
  const Bytes rawBomb = DeflatedZeros(uint64_t{8} << 20, Deflate::kRaw);
  const Bytes zlibExact = DeflatedZeros(exact);
  // Room for the stored block, not for the bomb behind it.
  const Bytes largerHeader = RgbaHeader(128, 128);
  ASSERT_GT(RgbaDataSize(128, 128), kStoredBlock);
  const struct {
    const char* name;
    Bytes png;
    PngData expected;
  } cases[] = {
      {"CgBI first, raw data of the declared size",
       PngOfChunks(
           {{"CgBI", {}}, {"IHDR", header}, {"IDAT", rawExact}, {"IEND", {}}}),
       PngData::kFits},
      {"CgBI after IHDR, raw data of the declared size",
       PngOfChunks(
           {{"IHDR", header}, {"CgBI", {}}, {"IDAT", rawExact}, {"IEND", {}}}),
       PngData::kFits},
      {"two CgBI chunks before IHDR, a raw bomb",
       PngOfChunks({{"CgBI", {}},
                    {"CgBI", {}},
                    {"IHDR", header},
                    {"IDAT", rawBomb},
                    {"IEND", {}}}),
       PngData::kPastHeader},
      {"CgBI after IHDR, a short zlib stream that is a raw bomb",
       PngOfChunks({{"IHDR", largerHeader},
                    {"CgBI", {}},
                    {"IDAT", ZlibShortRawLong(rawBomb)},
                    {"IEND", {}}}),
       PngData::kPastHeader},
      {"CgBI after the image data, a raw bomb",
       PngOfChunks(
           {{"IHDR", header}, {"IDAT", rawBomb}, {"CgBI", {}}, {"IEND", {}}}),
       PngData::kPastHeader},
      {"CgBI after IEND: the zlib stream counts",
       PngOfChunks({{"IHDR", largerHeader},
                    {"IDAT", ZlibShortRawLong(rawBomb)},
                    {"IEND", {}},
                    {"CgBI", {}}}),
       PngData::kFits},
      {"a zlib stream where raw deflate is read",
       PngOfChunks(
           {{"CgBI", {}}, {"IHDR", header}, {"IDAT", zlibExact}, {"IEND", {}}}),
       PngData::kDamaged},
      {"another chunk before IHDR (the decoder refuses it)",
       PngOfChunks({{"CgBI", {}},
                    {"tEXt", {}},
                    {"IHDR", header},
                    {"IDAT", rawBomb},
                    {"IEND", {}}}),
       PngData::kFits},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckPngData(c.png), c.expected) << c.name;
  }
}

// ---- Through the tool -----------------------------------------------------

class PngDataTool : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("orvane-png-data-" + std::to_string(getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    fs::path file = folder_ / name;
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return file;
  }

  fs::path folder_;
};

// 128 MiB of zeros in some 130 KB, for a picture of 64 x 64 (128 x 128
// where the stored block must fit), as a zlib stream and as raw deflate
// data behind CgBI chunks where the guard once looked for none: the decoder
// used to inflate all of it before it found the picture needs 16 KiB (a 1
// MB file took over 1 GB; 2 MB behind two CgBI chunks, 2 GiB).
TEST_F(PngDataTool, BombIsRefusedWithTheMemoryOfASmallPicture) {
  constexpr uint64_t kBomb = uint64_t{128} << 20;
  const Bytes rawBomb = DeflatedZeros(kBomb, Deflate::kRaw);
  const struct {
    const char* name;
    Bytes png;
  } bombs[] = {
      {"zlib", PngWithData(64, 64, kBomb)},
      {"two CgBI chunks before IHDR", PngOfChunks({{"CgBI", {}},
                                                   {"CgBI", {}},
                                                   {"IHDR", RgbaHeader(64, 64)},
                                                   {"IDAT", rawBomb},
                                                   {"IEND", {}}})},
      {"CgBI after IHDR, a short zlib stream that is a raw bomb",
       PngOfChunks({{"IHDR", RgbaHeader(128, 128)},
                    {"CgBI", {}},
                    {"IDAT", ZlibShortRawLong(rawBomb)},
                    {"IEND", {}}})},
  };
  const fs::path small =
      Write("small.png", PngWithData(64, 64, RgbaDataSize(64, 64)));
  const fs::path errors = folder_ / "errors.txt";
  const MeasuredRun plain = RunTool({"render", "--quiet", small.string(), "-o",
                                     (folder_ / "out.png").string()},
                                    errors);
  ASSERT_EQ(plain.code, 0) << plain.err;
  for (const auto& b : bombs) {
    SCOPED_TRACE(b.name);
    const fs::path bomb = Write("bomb.png", b.png);
    const MeasuredRun run = RunTool({"render", "--quiet", bomb.string(), "-o",
                                     (folder_ / "out.png").string()},
                                    errors);
    EXPECT_EQ(run.code, 3);
    EXPECT_NE(run.err.find(bomb.string() +
                           ": the picture cannot be decoded (its image data "
                           "inflates to more than its header declares)"),
              std::string::npos)
        << run.err;
    // The file itself is read whole (some 130 KB); the rest is the tool's
    // own, as for the small picture.
    EXPECT_LT(run.peakKilobytes, plain.peakKilobytes + 8 * 1024)
        << "small picture: " << plain.peakKilobytes << " KB";
  }
}

TEST_F(PngDataTool, FileCutShortBeforeItsEndSaysSo) {
  const fs::path cut =
      Write("cut.png", PngWithData(64, 64, RgbaDataSize(64, 64), false));
  const MeasuredRun run = RunTool(
      {"render", "--quiet", cut.string(), "-o", (folder_ / "out.png").string()},
      folder_ / "errors.txt");
  EXPECT_EQ(run.code, 3);
  EXPECT_NE(run.err.find(cut.string() +
                         ": the picture cannot be decoded (the file ends "
                         "before its IEND chunk)"),
            std::string::npos)
      << run.err;
}

}  // namespace
