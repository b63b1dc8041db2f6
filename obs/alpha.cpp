#include "obs/alpha.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>

namespace orvane::obs {
namespace {

static_assert(std::endian::native == std::endian::little,
              "a pixel's four bytes are read as one little-endian word");
static_assert(sizeof(PixelARGB8) == 4);

// StraightChannel for every alpha and premultiplied value: a division per
// channel would cost more than the rest of a frame's conversions.
using StraightTable = std::array<std::array<uint8_t, 256>, 256>;

constexpr uint8_t ComputeStraight(unsigned premultiplied, unsigned alpha) {
  if (alpha == 0) {
    return 0;
  }
  // Nearest to premultiplied * 255 / alpha, halves up.
  const unsigned straight = (premultiplied * 255u * 2u + alpha) / (2u * alpha);
  return static_cast<uint8_t>(straight > 255u ? 255u : straight);
}

const StraightTable& Straight() {
  static const StraightTable table = [] {
    StraightTable made{};
    for (unsigned alpha = 0; alpha < 256; ++alpha) {
      for (unsigned value = 0; value < 256; ++value) {
        made[alpha][value] = ComputeStraight(value, alpha);
      }
    }
    return made;
  }();
  return table;
}

// Words of four bytes in memory order: R | G << 8 | B << 16 | A << 24 for
// RGBA, A | R << 8 | G << 16 | B << 24 for ARGB.
uint32_t Load(const void* pixel) {
  uint32_t word;
  std::memcpy(&word, pixel, sizeof word);
  return word;
}

void Store(void* pixel, uint32_t word) {
  std::memcpy(pixel, &word, sizeof word);
}

uint32_t StraightWord(uint32_t rgba, const StraightTable& table) {
  const uint32_t alpha = rgba >> 24;
  if (alpha == 255) {
    return std::rotl(rgba, 8);
  }
  const std::array<uint8_t, 256>& divide = table[alpha];
  return alpha | uint32_t{divide[rgba & 0xFF]} << 8 |
         uint32_t{divide[(rgba >> 8) & 0xFF]} << 16 |
         uint32_t{divide[(rgba >> 16) & 0xFF]} << 24;
}

uint32_t PremultipliedWord(uint32_t argb) {
  const uint32_t alpha = argb & 0xFF;
  if (alpha == 255) {
    return std::rotr(argb, 8);
  }
  if (alpha == 0) {
    return 0;  // every colour times 0
  }
  const auto times = [alpha](uint32_t straight) {
    return uint32_t{PremultipliedChannel(static_cast<uint8_t>(straight),
                                         static_cast<uint8_t>(alpha))};
  };
  return times((argb >> 8) & 0xFF) | times((argb >> 16) & 0xFF) << 8 |
         times(argb >> 24) << 16 | alpha << 24;
}

// Sixteen pixels (a cache line) at a time where all of them are opaque
// (the most common case: a camera's frame, the inside of the card) or, on
// the way out, all transparent (beside the card); pixel by pixel
// elsewhere.
constexpr size_t kBlock = 16;
constexpr size_t kLanes = 4;  // pixels to a 128-bit register

// A plain array: std::array of __m128i would drop the type's alignment.
struct Block {
  __m128i lanes[kBlock / kLanes];
};

Block LoadBlock(const uint8_t* pixels) {
  Block block;
  for (size_t k = 0; k < std::size(block.lanes); ++k) {
    block.lanes[k] = _mm_loadu_si128(
        reinterpret_cast<const __m128i*>(pixels + 4 * kLanes * k));
  }
  return block;
}

// Bit b of the mask: byte b of every register equals value.
int BytesEqual(const Block& block, __m128i value) {
  int mask = 0xFFFF;
  for (const __m128i lanes : block.lanes) {
    mask &= _mm_movemask_epi8(_mm_cmpeq_epi8(lanes, value));
  }
  return mask;
}

// The byte of each pixel that holds alpha: the last of RGBA, the first of
// ARGB.
constexpr int kRgbaAlphaBytes = 0x8888;
constexpr int kArgbAlphaBytes = 0x1111;

// Each pixel's word rotated left (RGBA to ARGB) or right by a byte.
template <int kLeft>
void StoreRotated(const Block& block, uint8_t* pixels) {
  for (size_t k = 0; k < std::size(block.lanes); ++k) {
    const __m128i v = block.lanes[k];
    const __m128i rotated =
        _mm_or_si128(_mm_slli_epi32(v, kLeft), _mm_srli_epi32(v, 32 - kLeft));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + 4 * kLanes * k),
                     rotated);
  }
}

}  // namespace

uint8_t StraightChannel(uint8_t premultiplied, uint8_t alpha) {
  return Straight()[alpha][premultiplied];
}

uint8_t PremultipliedChannel(uint8_t straight, uint8_t alpha) {
  // straight * alpha / 255 is never an exact half, so this is the nearest.
  return static_cast<uint8_t>((unsigned{straight} * alpha + 127u) / 255u);
}

void StraightFromPremultiplied(const uint8_t* rgba, PixelARGB8* argb,
                               size_t count) {
  const StraightTable& table = Straight();
  auto* out = reinterpret_cast<uint8_t*>(argb);
  const __m128i ones = _mm_set1_epi8(-1);
  for (size_t i = 0; i < count; i += kBlock) {
    const size_t end = std::min(i + kBlock, count);
    if (end - i == kBlock) {
      const Block block = LoadBlock(rgba + 4 * i);
      if ((BytesEqual(block, ones) & kRgbaAlphaBytes) == kRgbaAlphaBytes) {
        StoreRotated<8>(block, out + 4 * i);
        continue;
      }
    }
    for (size_t k = i; k < end; ++k) {
      Store(out + 4 * k, StraightWord(Load(rgba + 4 * k), table));
    }
  }
}

void PremultipliedFromStraight(const PixelARGB8* argb, uint8_t* rgba,
                               size_t count) {
  const auto* in = reinterpret_cast<const uint8_t*>(argb);
  const __m128i ones = _mm_set1_epi8(-1);
  const __m128i zero = _mm_setzero_si128();
  for (size_t i = 0; i < count; i += kBlock) {
    const size_t end = std::min(i + kBlock, count);
    if (end - i == kBlock) {
      const Block block = LoadBlock(in + 4 * i);
      if ((BytesEqual(block, ones) & kArgbAlphaBytes) == kArgbAlphaBytes) {
        StoreRotated<24>(block, rgba + 4 * i);
        continue;
      }
      if ((BytesEqual(block, zero) & kArgbAlphaBytes) == kArgbAlphaBytes) {
        std::memset(rgba + 4 * i, 0, 4 * kBlock);  // every colour times 0
        continue;
      }
    }
    for (size_t k = i; k < end; ++k) {
      Store(rgba + 4 * k, PremultipliedWord(Load(in + 4 * k)));
    }
  }
}

}  // namespace orvane::obs
