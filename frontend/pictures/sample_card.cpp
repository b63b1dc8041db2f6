/*
 * Paints a fixed 480 by 320 test picture in memory, layer upon layer. MakeSampleCard fills the
 * image from the colour ramp, then passes it to the grid, ring and label steps, which overwrite
 * what lies beneath instead of blending with it. Those steps write opaque colours, so the border
 * fade, which changes alpha alone, has to come last. Nothing is read from outside, so the card
 * does not vary between calls.
 */
#include "frontend/pictures/sample_card.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>

namespace orvane::pictures {
namespace {

constexpr int32_t kWidth = 480;
constexpr int32_t kHeight = 320;
// Divides both sides evenly, giving 12 columns and 8 rows with no partial cells.
constexpr int32_t kCell = 40;
constexpr int32_t kBorder = 12;  // alpha fades over this many pixels

// 5 x 7 glyphs, one row a byte, bit 4 the leftmost pixel.
using Glyph = std::array<uint8_t, 7>;

// A character without a glyph gets an empty one, so it draws nothing but still takes up its place
// in the text.
Glyph GlyphOf(char c) {
  switch (c) {
    case '0':
      return {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E};
    case '1':
      return {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E};
    case '2':
      return {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F};
    case '3':
      return {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E};
    case '4':
      return {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02};
    case '5':
      return {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E};
    case '6':
      return {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E};
    case '7':
      return {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08};
    case '8':
      return {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E};
    case '9':
      return {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C};
    case 'A':
      return {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11};
    case 'B':
      return {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E};
    case 'C':
      return {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E};
    case 'D':
      return {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C};
    case 'E':
      return {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F};
    case 'F':
      return {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10};
    case 'G':
      return {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F};
    case 'H':
      return {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11};
    case 'I':
      return {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E};
    case 'J':
      return {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C};
    case 'K':
      return {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11};
    case 'L':
      return {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F};
    default:
      return {0, 0, 0, 0, 0, 0, 0};
  }
}

uint8_t Channel(double value) {
  // NOLINTNEXTLINE(bugprone-incorrect-roundings): the card's pixels, as made
  return static_cast<uint8_t>(std::clamp(value, 0.0, 1.0) * 255.0 + 0.5);
}

// Hue across the card, brightness down it; a little white mixed in keeps
// the colours from shouting.
PixelARGB8 Ramp(int32_t x, int32_t y) {
  constexpr double kWhite = 0.18;
  // Each of the six hue sectors is 80 pixels wide: x = 120 gives 1.5, so case 1 with a fraction of
  // 0.5. The double constant keeps the division from being an integer one.
  const double hue = 6.0 * x / kWidth;
  const double value = 0.96 - 0.5 * y / kHeight;
  const double fraction = hue - static_cast<int>(hue);
  double r = 0, g = 0, b = 0;
  switch (static_cast<int>(hue) % 6) {
    case 0:
      r = 1;
      g = fraction;
      break;
    case 1:
      r = 1 - fraction;
      g = 1;
      break;
    case 2:
      g = 1;
      b = fraction;
      break;
    case 3:
      g = 1 - fraction;
      b = 1;
      break;
    case 4:
      r = fraction;
      b = 1;
      break;
    default:
      r = 1;
      b = 1 - fraction;
      break;
  }
  // White goes in before the darkening. At x = 120, y = 0, red is (0.18 + 0.82 * 0.5) * 0.96 =
  // 0.5664, stored as 144.
  const auto soften = [&](double c) {
    return (kWhite + (1.0 - kWhite) * c) * value;
  };
  return {255, Channel(soften(r)), Channel(soften(g)), Channel(soften(b))};
}

void Put(standin::Image& image, int32_t x, int32_t y, PixelARGB8 colour) {
  if (x >= 0 && y >= 0 && x < image.width && y < image.height) {
    image.at(x, y) = colour;
  }
}

void DrawGrid(standin::Image& image) {
  constexpr PixelARGB8 kLine{255, 255, 255, 255};
  constexpr PixelARGB8 kShade{255, 40, 40, 40};
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      // The white line is tested first, so a shade never cuts through it where lines cross: (40,
      // 41) stays white.
      if (x % kCell == 0 || y % kCell == 0) {
        image.at(x, y) = kLine;
      } else if (x % kCell == 1 || y % kCell == 1) {
        image.at(x, y) = kShade;
      }
    }
  }
}

// A ring about the centre, for judging the perspective: a circle on the
// card becomes an ellipse.
void DrawRing(standin::Image& image) {
  constexpr PixelARGB8 kLine{255, 255, 255, 255};
  constexpr PixelARGB8 kShade{255, 40, 40, 40};
  constexpr double kRadius = 118.5;
  // Pixel indices run from 0 to 479, so the middle falls between two pixels, at 239.5.
  const double cx = (image.width - 1) / 2.0;
  const double cy = (image.height - 1) / 2.0;
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      const double dx = x - cx;
      const double dy = y - cy;
      const double off = std::sqrt(dx * dx + dy * dy) - kRadius;
      if (std::abs(off) < 1.0) {
        // White covers one pixel to either side of the radius; the dark shade follows on the
        // outside only.
        image.at(x, y) = kLine;
      } else if (off >= 1.0 && off < 2.0) {
        image.at(x, y) = kShade;
      }
    }
  }
}

// Black text with a white rim, legible on any part of the ramp.
void DrawText(standin::Image& image, int32_t left, int32_t top,
              const std::string& text, int32_t scale) {
  constexpr PixelARGB8 kInk{255, 0, 0, 0};
  constexpr PixelARGB8 kRim{255, 255, 255, 255};
  // The rim of the whole text goes down before any ink. In a single pass, the rim around one pixel
  // would paint over the ink of its neighbours.
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < text.size(); ++i) {
      const Glyph glyph = GlyphOf(text[i]);
      // Five columns of glyph and one of space.
      const int32_t glyphLeft = left + static_cast<int32_t>(i) * 6 * scale;
      for (int32_t row = 0; row < 7 * scale; ++row) {
        for (int32_t column = 0; column < 5 * scale; ++column) {
          // Dividing by the scale repeats each glyph pixel: at scale 2, columns 2 and 3 both test
          // bit 3.
          if ((glyph[row / scale] & (0x10 >> (column / scale))) == 0) {
            continue;
          }
          const int32_t x = glyphLeft + column;
          const int32_t y = top + row;
          if (pass == 1) {
            Put(image, x, y, kInk);
            continue;
          }
          for (int32_t dy = -1; dy <= 1; ++dy) {
            for (int32_t dx = -1; dx <= 1; ++dx) {
              Put(image, x + dx, y + dy, kRim);
            }
          }
        }
      }
    }
  }
}

void DrawLabels(standin::Image& image) {
  for (int32_t row = 0; row < kHeight / kCell; ++row) {
    for (int32_t column = 0; column < kWidth / kCell; ++column) {
      // Runs from A1 to L8. A larger grid would need more glyphs, as M onwards would come out
      // blank.
      const std::string label{static_cast<char>('A' + column),
                              static_cast<char>('1' + row)};
      DrawText(image, column * kCell + 8, row * kCell + 8, label, 2);
    }
  }
}

void FadeBorder(standin::Image& image) {
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      // Distance to the nearest side, 0 on the outermost pixels.
      const int32_t edge =
          std::min({x, y, image.width - 1 - x, image.height - 1 - y});
      if (edge < kBorder) {
        // Rises from 255 * 1 / 13 = 19 at the side to 255 * 12 / 13 = 235 at distance 11, so no
        // pixel is fully transparent.
        image.at(x, y).alpha =
            static_cast<uint8_t>(255 * (edge + 1) / (kBorder + 1));
      }
    }
  }
}

}  // namespace

standin::Image MakeSampleCard() {
  standin::Image card = standin::Image::Blank(kWidth, kHeight);
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      card.at(x, y) = Ramp(x, y);
    }
  }
  DrawGrid(card);
  DrawRing(card);
  DrawLabels(card);
  // Grid lines at x = 0 and label rims 7 pixels from the side lie within the fade; drawn later,
  // they would be opaque again.
  FadeBorder(card);
  return card;
}

}  // namespace orvane::pictures
