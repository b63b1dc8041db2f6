// Frames between a host's RGBA (frei0r's, OBS's) and the effect's ARGB,
// and the paste of an output at its origin.
#include "frontend/rgba_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "frontend/rgba.h"

namespace orvane::frontend {
namespace {

using standin::Image;

// Copying bytes into the word keeps r, g, b, a in memory order on a machine of either endianness,
// which a shift-and-or would not. On a little-endian one Rgba(1, 2, 3, 4) is 0x04030201.
uint32_t Rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  const uint8_t bytes[4] = {r, g, b, a};
  uint32_t word;
  std::memcpy(&word, bytes, 4);
  return word;
}

// The four channels are different one-to-one functions of v, so the 256 pixels take each channel
// through every byte value, and swapped channels show. For v = 100 the pixel is red 100, green
// 155, blue 188 (700 - 512), alpha 62. At v = 90 alpha is 0 and the colours must still come
// through unchanged.
TEST(RgbaFrame, EveryByteValueRoundTripsInItsChannel) {
  std::vector<uint32_t> frame;
  for (int v = 0; v < 256; ++v) {
    const auto b = static_cast<uint8_t>(v);
    frame.push_back(Rgba(b, static_cast<uint8_t>(255 - v),
                         static_cast<uint8_t>(v * 7),
                         static_cast<uint8_t>(v ^ 0x5a)));
  }
  const FrameSize size{16, 16};
  Image layer;
  LayerFromFrame(frame.data(), size, layer, 1);
  ASSERT_EQ(layer.width, 16);
  ASSERT_EQ(layer.height, 16);
  for (int v = 0; v < 256; ++v) {
    const PixelARGB8 p = layer.pixels[static_cast<size_t>(v)];
    EXPECT_EQ(p.red, v);
    EXPECT_EQ(p.green, 255 - v);
    EXPECT_EQ(p.blue, static_cast<uint8_t>(v * 7));
    EXPECT_EQ(p.alpha, v ^ 0x5a);
  }
  // No pixel of frame equals this filler, so one left unwritten fails the comparison.
  std::vector<uint32_t> back(frame.size(), 0xdeadbeef);
  FrameFromImage(layer, 0, 0, back.data(), size, 1);
  EXPECT_EQ(back, frame);
}

// Rows side by side give what one thread gives.
TEST(RgbaFrame, ThreadsGiveTheSameFrames) {
  // 203 rows do not divide evenly among 8 threads (8 x 25 leaves 3), so uneven shares are covered
  // too.
  const FrameSize size{301, 203};
  std::vector<uint32_t> frame(static_cast<size_t>(size.width * size.height));
  for (size_t i = 0; i < frame.size(); ++i) {
    // The multiplier is odd, so different indexes give different words even after the cut to 32
    // bits, and a misplaced row or pixel shows.
    frame[i] = static_cast<uint32_t>(i * 2654435761u);
  }
  Image alone;
  Image shared;
  LayerFromFrame(frame.data(), size, alone, 1);
  LayerFromFrame(frame.data(), size, shared, 8);
  ASSERT_EQ(
      std::memcmp(alone.pixels.data(), shared.pixels.data(), frame.size() * 4),
      0);
  // The fillers differ, so a pixel that neither call writes fails the comparison. Origin (17, -9)
  // leaves the right 17 columns and the top 9 rows outside the image, so both cleared and copied
  // pixels are compared.
  std::vector<uint32_t> one(frame.size(), 1);
  std::vector<uint32_t> eight(frame.size(), 2);
  FrameFromImage(alone, 17, -9, one.data(), size, 1);
  FrameFromImage(alone, 17, -9, eight.data(), size, 8);
  EXPECT_EQ(one, eight);
  ClearFrame(eight.data(), size, 8);
  EXPECT_EQ(eight, std::vector<uint32_t>(frame.size(), 0));
}

TEST(RgbaFrame, TheLayerKeepsItsMemory) {
  std::vector<uint32_t> frame(12, Rgba(1, 2, 3, 4));
  Image layer;
  layer.pixels.reserve(100);
  // Taken after reserve, which may itself move the storage. Twelve pixels fit in the 100 reserved,
  // so resizing this vector cannot reallocate, while replacing it would change the address.
  const PixelARGB8* memory = layer.pixels.data();
  LayerFromFrame(frame.data(), {4, 3}, layer, 1);
  EXPECT_EQ(layer.pixels.data(), memory);
  EXPECT_EQ(layer.pixels.size(), 12u);
}

// A 3 x 2 image whose pixel (x, y) has red 10 * y + x + 1.
Image SmallImage() {
  Image image = Image::Blank(3, 2);
  for (int32_t y = 0; y < 2; ++y) {
    for (int32_t x = 0; x < 3; ++x) {
      // The + 1 keeps every red above 0, so that a 0 in the tables below can only mean a cleared
      // pixel.
      image.at(x, y) = {255, static_cast<uint8_t>(10 * y + x + 1), 0, 0};
    }
  }
  return image;
}

// The origin is the image pixel that lands on the frame's (0, 0): frame pixel (x, y) shows image
// pixel (x + originX, y + originY).
struct PasteCase {
  int32_t originX;
  int32_t originY;
  std::vector<int> reds;  // the 4 x 3 frame's red bytes, row by row
};

TEST(RgbaFrame, TheOutputLandsAtItsOriginInAClearedFrame) {
  const Image image = SmallImage();
  for (const PasteCase& c : {
           PasteCase{0, 0, {1, 2, 3, 0, 11, 12, 13, 0, 0, 0, 0, 0}},
           // The layer's (0, 0) at the image's (-1, -1): the image starts
           // one pixel right and down.
           {-1, -1, {0, 0, 0, 0, 0, 1, 2, 3, 0, 11, 12, 13}},
           // Cut on the left and the top.
           {1, 1, {12, 13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
           // Entirely outside, and origins that would overflow 32 bits.
           {-4, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
           {3, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
           {INT32_MIN, INT32_MAX, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
       }) {
    // Filled with ones, so pixels outside the image must really be written as 0.
    std::vector<uint32_t> frame(12, 0xffffffff);
    FrameFromImage(image, c.originX, c.originY, frame.data(), {4, 3}, 1);
    for (size_t i = 0; i < frame.size(); ++i) {
      const uint8_t red = static_cast<uint8_t>(c.reds[i]);
      EXPECT_EQ(frame[i], red == 0 ? 0u : Rgba(red, 0, 0, 255))
          << "origin " << c.originX << "," << c.originY << " pixel " << i;
    }
  }
}

// Rows spaced apart (a graphics card's surface) give the packed frames'
// pixels through the run conversion they are given, and the bytes between
// the rows are left as they were.
TEST(RgbaFrame, SpacedRowsKeepTheBytesBetween) {
  const FrameSize size{37, 11};
  const size_t rowBytes = 4 * 37;
  // 148 bytes of pixels and a gap of 20: row y starts at byte 168 * y.
  const size_t stride = rowBytes + 20;
  std::vector<uint32_t> packed(37 * 11);
  for (size_t i = 0; i < packed.size(); ++i) {
    packed[i] = static_cast<uint32_t>(i * 2654435761u);
  }
  std::vector<uint8_t> spaced(stride * 11, 0xEE);
  for (size_t y = 0; y < 11; ++y) {
    std::memcpy(&spaced[y * stride], &packed[y * 37], rowBytes);
  }
  // Looks at the 20 bytes after every row, the last one included.
  const auto gapsUntouched = [&](const std::vector<uint8_t>& rows) {
    for (size_t y = 0; y < 11; ++y) {
      for (size_t gap = rowBytes; gap < stride; ++gap) {
        if (rows[y * stride + gap] != 0xEE) {
          return false;
        }
      }
    }
    return true;
  };
  for (const int threads : {1, 8}) {
    SCOPED_TRACE(threads);
    Image expected;
    // The packed call serves as the reference for the spaced one.
    LayerFromFrame(packed.data(), size, expected, threads);
    Image layer;
    LayerFromFrame({spaced.data(), stride}, size, layer, threads, ArgbFromRgba);
    ASSERT_EQ(layer.pixels.size(), expected.pixels.size());
    ASSERT_EQ(std::memcmp(layer.pixels.data(), expected.pixels.data(),
                          4 * expected.pixels.size()),
              0);

    // This filler differs from the 0xEE of rows, so a pixel that both pastes skip is noticed.
    std::vector<uint32_t> pasted(packed.size(), 1);
    FrameFromImage(layer, 5, -3, pasted.data(), size, threads);
    std::vector<uint8_t> rows(stride * 11, 0xEE);
    FrameFromImage(layer, 5, -3, {rows.data(), stride}, size, threads,
                   RgbaFromArgb);
    for (size_t y = 0; y < 11; ++y) {
      ASSERT_EQ(std::memcmp(&rows[y * stride], &pasted[y * 37], rowBytes), 0)
          << "row " << y;
    }
    EXPECT_TRUE(gapsUntouched(rows));
    ClearFrame({rows.data(), stride}, size, threads);
    for (size_t y = 0; y < 11; ++y) {
      // All 148 bytes of the row must be 0, alpha included.
      ASSERT_EQ(std::count(&rows[y * stride], &rows[y * stride] + rowBytes, 0),
                static_cast<std::ptrdiff_t>(rowBytes));
    }
    // Checked again because the clear could overrun a row even where the paste did not.
    EXPECT_TRUE(gapsUntouched(rows));
  }
}

}  // namespace
}  // namespace orvane::frontend
