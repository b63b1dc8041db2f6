#include "frontend/rgba.h"

#include <bit>
#include <cstring>

namespace orvane::frontend {
namespace {

static_assert(std::endian::native == std::endian::little,
              "a pixel's four bytes are read as one little-endian word");
static_assert(sizeof(PixelARGB8) == 4);

// R, G, B, A in memory is A << 24 | B << 16 | G << 8 | R as a word; A, R,
// G, B is B << 24 | G << 16 | R << 8 | A.
uint32_t ArgbWord(uint32_t rgba) { return std::rotl(rgba, 8); }
uint32_t RgbaWord(uint32_t argb) { return std::rotr(argb, 8); }

template <uint32_t (*Convert)(uint32_t)>
void ConvertRun(const void* from, void* to, size_t count) {
  const auto* source = static_cast<const uint8_t*>(from);
  auto* target = static_cast<uint8_t*>(to);
  for (size_t i = 0; i < count; ++i) {
    uint32_t word;
    std::memcpy(&word, source + 4 * i, 4);
    word = Convert(word);
    std::memcpy(target + 4 * i, &word, 4);
  }
}

}  // namespace

void ArgbFromRgba(const uint8_t* rgba, PixelARGB8* argb, size_t count) {
  ConvertRun<ArgbWord>(rgba, argb, count);
}

void RgbaFromArgb(const PixelARGB8* argb, uint8_t* rgba, size_t count) {
  ConvertRun<RgbaWord>(argb, rgba, count);
}

}  // namespace orvane::frontend
