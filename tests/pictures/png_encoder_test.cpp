// The PNG writer: every picture decodes to its own pixels, whichever the
// compression (stored ones too) and however many threads deflate it; the file
// is well formed (every chunk's CRC, zlib's header and checksum, the filter
// bytes) and the same bytes on any number of threads.
#include "frontend/pictures/png_encoder.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using orvane::pictures::EncodePng;
using orvane::pictures::PngCompression;
using orvane::pictures::PngOptions;
using standin::Image;

// Reads four bytes with the most significant first, the byte order of PNG's numbers and of zlib's
// checksum: 00 00 01 2C gives 300. Nothing is bounds-checked, so at + 3 has to lie inside the
// vector.
uint32_t Big32(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 |
         uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

// The CRC-32 that PNG puts on each chunk, worked out bit by bit without a table so that it shares
// nothing with the encoder under test.
uint32_t Crc(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) {
      // 0 - (crc & 1) is all ones when the lowest bit is set and zero otherwise, so the polynomial
      // is applied only when a one bit is shifted out.
      crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
  }
  return ~crc;
}

// zlib's checksum of the uncompressed bytes: a sums the bytes from 1, b sums the successive values
// of a. No data gives 1, and the single byte 5 gives a = b = 6, so 0x00060006. Reducing at every
// byte keeps both sums below 65521, so they fit their 16-bit halves.
uint32_t Adler(const std::vector<uint8_t>& data) {
  uint32_t a = 1;
  uint32_t b = 0;
  for (const uint8_t byte : data) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  return b << 16 | a;
}

struct Chunk {
  std::string type;
  std::vector<uint8_t> data;
};

// The file's chunks, each checked against its CRC.
std::vector<Chunk> Chunks(const std::vector<uint8_t>& png) {
  static const std::vector<uint8_t> kSignature = {0x89, 'P',  'N',  'G',
                                                  0x0D, 0x0A, 0x1A, 0x0A};
  // Eight bytes are compared without a look at the length, so the caller has to pass at least that
  // many.
  EXPECT_TRUE(std::equal(kSignature.begin(), kSignature.end(), png.begin()));
  std::vector<Chunk> chunks;
  size_t at = kSignature.size();
  // A chunk takes 12 bytes besides its data: length, type and CRC, four each. A chunk without
  // data, such as IEND, therefore still fits the condition exactly.
  while (at + 12 <= png.size()) {
    const uint32_t length = Big32(png, at);
    EXPECT_LE(at + 12 + length, png.size());
    // The expectation above only records a failure and goes on, so the loop has to stop here
    // before the CRC and the data are read past the end.
    if (at + 12 + length > png.size()) {
      break;
    }
    // The CRC covers the type and the data but not the length field, hence the start at at + 4 and
    // the size length + 4.
    EXPECT_EQ(Big32(png, at + 8 + length), Crc(&png[at + 4], length + 4));
    const uint8_t* type = &png[at + 4];
    const uint8_t* data = type + 4;
    chunks.push_back(
        {std::string(type, data), std::vector<uint8_t>(data, data + length)});
    at += 12 + length;
  }
  // Catches bytes left over after the last whole chunk as well as a loop that stopped early.
  EXPECT_EQ(at, png.size());
  return chunks;
}

// Puts the channels in the order that stb_image returns, as PixelARGB8 starts with alpha.
std::vector<uint8_t> Rgba(const Image& image) {
  std::vector<uint8_t> rgba;
  for (const PixelARGB8& p : image.pixels) {
    rgba.insert(rgba.end(), {p.red, p.green, p.blue, p.alpha});
  }
  return rgba;
}

std::vector<uint8_t> Decoded(const std::vector<uint8_t>& png, int& width,
                             int& height) {
  int channels = 0;
  // The last argument asks for four channels whatever the file declares, so the result can be
  // compared with Rgba() byte for byte.
  stbi_uc* pixels = stbi_load_from_memory(
      png.data(), static_cast<int>(png.size()), &width, &height, &channels, 4);
  // A failed decode becomes an empty vector. Every case has at least one pixel, so the comparison
  // then fails instead of reading a null pointer.
  if (pixels == nullptr) {
    return {};
  }
  std::vector<uint8_t> rgba(pixels, pixels + size_t{4} * width * height);
  stbi_image_free(pixels);
  return rgba;
}

enum class Content { kNoise, kFewLevels, kSmooth };

// Noise (every byte value), four levels (ties in every filter's choices)
// and a smooth ramp with rings and varying alpha.
Image Picture(int32_t width, int32_t height, Content content) {
  Image image = Image::Blank(width, height);
  // The seed comes from the size alone, so a case has the same pixels in every test and every run;
  // 5 x 3 seeds with 39598.
  std::mt19937 random(static_cast<uint32_t>(width * 7919 + height));
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      PixelARGB8& p = image.at(x, y);
      const auto byte = [&](uint32_t bits) {
        return static_cast<uint8_t>(random() & bits);
      };
      switch (content) {
        case Content::kNoise:
          p = {byte(255), byte(255), byte(255), byte(255)};
          break;
        case Content::kFewLevels:
          p = {byte(3), byte(3), byte(3), byte(3)};
          break;
        // The casts keep the low eight bits, which turns the growing x * x + y * y into repeating
        // rings. Alpha rises from left to right without wrapping: at x = 350 of 700 it is 127.
        case Content::kSmooth:
          p = {static_cast<uint8_t>((x * 255) / width),
               static_cast<uint8_t>((x * x + y * y) / 64),
               static_cast<uint8_t>(y), static_cast<uint8_t>(x + y)};
          break;
      }
    }
  }
  return image;
}

struct Case {
  int32_t width;
  int32_t height;
  Content content;
};

// One pixel; rows shorter than the vector code's 16 bytes and not a
// multiple of them; pictures of several bands; rows longer than deflate's
// window, a band's dictionary less than a row.
const Case kCases[] = {
    {1, 1, Content::kNoise},      {5, 3, Content::kNoise},
    {7, 9, Content::kFewLevels},  {257, 300, Content::kFewLevels},
    {700, 400, Content::kSmooth}, {613, 211, Content::kNoise},
    {20000, 7, Content::kSmooth},
};

std::string Name(const Case& c, PngCompression compression) {
  // Indexed by the value of the compression, so the order here has to follow the enumerators of
  // PngCompression.
  const char* names[] = {" fast", " small", " stored"};
  return std::to_string(c.width) + " x " + std::to_string(c.height) +
         " content " + std::to_string(static_cast<int>(c.content)) +
         names[static_cast<int>(compression)];
}

TEST(PngEncoder, DecodesToItsPixelsWithEveryCompressionAndThreadCount) {
  for (const Case& c : kCases) {
    const Image image = Picture(c.width, c.height, c.content);
    for (const PngCompression compression :
         {PngCompression::kFast, PngCompression::kSmall,
          PngCompression::kStored}) {
      // The single-threaded file is the reference. Only this one is decoded; the files from 3 and
      // 8 threads must equal it byte for byte, which covers their pixels too.
      const std::vector<uint8_t> png = EncodePng(image, {compression, 1});
      int width = 0;
      int height = 0;
      EXPECT_EQ(Decoded(png, width, height), Rgba(image))
          << Name(c, compression);
      EXPECT_EQ(width, c.width);
      EXPECT_EQ(height, c.height);
      for (const int threads : {3, 8}) {
        EXPECT_EQ(EncodePng(image, {compression, threads}), png)
            << Name(c, compression) << ", " << threads << " threads";
      }
    }
  }
}

TEST(PngEncoder, WritesWellFormedChunksAndOneZlibStream) {
  for (const Case& c : kCases) {
    const Image image = Picture(c.width, c.height, c.content);
    for (const PngCompression compression :
         {PngCompression::kFast, PngCompression::kSmall,
          PngCompression::kStored}) {
      const std::string name = Name(c, compression);
      const std::vector<Chunk> chunks =
          Chunks(EncodePng(image, {compression, 4}));
      ASSERT_GE(chunks.size(), 3u) << name;
      ASSERT_EQ(chunks.front().type, "IHDR") << name;
      const std::vector<uint8_t>& header = chunks.front().data;
      ASSERT_EQ(header.size(), 13u);
      EXPECT_EQ(Big32(header, 0), static_cast<uint32_t>(c.width));
      EXPECT_EQ(Big32(header, 4), static_cast<uint32_t>(c.height));
      EXPECT_EQ(std::vector<uint8_t>(header.begin() + 8, header.end()),
                (std::vector<uint8_t>{8, 6, 0, 0, 0}))
          << "8-bit RGBA, not interlaced";
      EXPECT_EQ(chunks.back().type, "IEND");
      EXPECT_TRUE(chunks.back().data.empty());

      // The IDAT boundaries mean nothing to zlib: the data of all chunks between the first and the
      // last is joined into one stream before it is inflated.
      std::vector<uint8_t> zlib;
      for (size_t i = 1; i + 1 < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].type, "IDAT") << name;
        zlib.insert(zlib.end(), chunks[i].data.begin(), chunks[i].data.end());
      }
      // Two header bytes and four checksum bytes are the least that the reads below need.
      ASSERT_GE(zlib.size(), 6u);
      // zlib chooses its second byte so that the first two, read as one big-endian number, divide
      // by 31: 0x7801 is 30721, or 31 * 991.
      EXPECT_EQ((zlib[0] << 8 | zlib[1]) % 31, 0) << name;
      EXPECT_EQ(zlib[0], 0x78) << "deflate, 32 KiB window";
      int size = 0;
      char* raw = stbi_zlib_decode_malloc(reinterpret_cast<char*>(zlib.data()),
                                          static_cast<int>(zlib.size()), &size);
      ASSERT_NE(raw, nullptr) << name;
      // Copied before the buffer is released; stb_image allocated it with malloc, so it goes back
      // through free.
      const std::vector<uint8_t> filtered(raw, raw + size);
      std::free(raw);
      // Each row starts with one filter byte: a 5-pixel row takes 21 bytes, and three such rows
      // 63.
      const size_t row = size_t{4} * c.width + 1;
      ASSERT_EQ(filtered.size(), row * c.height) << name;
      // The checksum ends the stream and covers the filtered rows, filter bytes included, not the
      // compressed data.
      EXPECT_EQ(Big32(zlib, zlib.size() - 4), Adler(filtered)) << name;
      for (int32_t y = 0; y < c.height; ++y) {
        const uint8_t filter = filtered[row * y];
        if (compression == PngCompression::kFast) {
          EXPECT_EQ(filter, 4) << name << ", row " << y << ": Paeth";
        } else if (compression == PngCompression::kStored) {
          EXPECT_EQ(filter, 0) << name << ", row " << y << ": none";
        } else {
          // The small setting may choose a filter for each row, so any of PNG's five types, 0 to
          // 4, is accepted.
          EXPECT_LE(filter, 4) << name << ", row " << y;
        }
      }
    }
  }
}

TEST(PngEncoder, AnOffsetIsAnOffsChunkRightAfterTheHeader) {
  const Image image = Picture(5, 3, Content::kSmooth);
  const std::vector<uint8_t> plain = EncodePng(image);
  EXPECT_EQ(Chunks(plain)[1].type, "IDAT") << "no offset, no oFFs";
  // The two ends test the sign and the range: -7 is stored as FFFFFFF9 in two's complement, and
  // 2147483647 is the largest value, 7FFFFFFF.
  const std::vector<uint8_t> png = EncodePng(image, {}, {{-7, 2147483647}});
  const std::vector<Chunk> chunks = Chunks(png);
  ASSERT_GE(chunks.size(), 4u);
  EXPECT_EQ(chunks[1].type, "oFFs");
  EXPECT_EQ(chunks[1].data, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xF9, 0x7F,
                                                  0xFF, 0xFF, 0xFF, 0}))
      << "x, y as signed 32-bit numbers, then the unit: pixels";
  // 21 is the 12 bytes around any chunk plus 9 of data: two 4-byte numbers and the unit.
  EXPECT_EQ(png.size(), plain.size() + 21) << "nothing else changes";
}

TEST(PngEncoder, LargePicturesAreDeflatedInSeveralBands) {
  const Image image = Picture(700, 400, Content::kSmooth);
  const std::vector<Chunk> chunks = Chunks(EncodePng(image));
  // More than five chunks, less IHDR and IEND, leaves at least four IDAT chunks.
  EXPECT_GT(chunks.size(), 5u) << "IHDR, several IDAT, IEND";
}

TEST(PngEncoder, SmallTakesLessRoomThanFastAndStoredTakesItAll) {
  const Image image = Picture(700, 400, Content::kSmooth);
  const size_t fast = EncodePng(image, {PngCompression::kFast, 0}).size();
  // Small has to save more than a tenth against fast, while stored has to exceed the 1,120,000
  // bytes of raw pixels, since filter bytes and framing come on top.
  EXPECT_LT(EncodePng(image, {PngCompression::kSmall, 0}).size(),
            fast * 9 / 10);
  EXPECT_GT(EncodePng(image, {PngCompression::kStored, 0}).size(),
            size_t{700} * 400 * 4);
}

TEST(PngEncoder, APictureWithoutPixelsHasNoFile) {
  EXPECT_TRUE(EncodePng(Image::Blank(0, 0)).empty());
  EXPECT_TRUE(EncodePng(Image::Blank(0, 5)).empty());
  // Leaves 15 pixels for a declared 4 x 4, so the size and the data disagree; the result is empty,
  // as for a picture with a zero side.
  Image inconsistent = Image::Blank(4, 4);
  inconsistent.pixels.pop_back();
  EXPECT_TRUE(EncodePng(inconsistent).empty());
}

}  // namespace
