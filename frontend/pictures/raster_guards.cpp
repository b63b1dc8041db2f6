#include "frontend/pictures/raster_guards.h"

#include <algorithm>
#include <cstdlib>

namespace orvane::pictures {
namespace {

constexpr size_t kBmpFileHeader = 14;
constexpr size_t kTgaHeader = 18;
constexpr uint64_t kTgaRunPixels = 128;  // the most one packet repeats

uint32_t Little16(std::span<const uint8_t> bytes, size_t at) {
  return bytes[at] | (uint32_t{bytes[at + 1]} << 8);
}

uint32_t Little32(std::span<const uint8_t> bytes, size_t at) {
  return Little16(bytes, at) | (Little16(bytes, at + 2) << 16);
}

}  // namespace

bool BmpPixelsFitFile(std::span<const uint8_t> bytes) {
  if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M') {
    return true;
  }
  if (bytes.size() < kBmpFileHeader + 4) {
    return true;  // the decoder refuses the header itself
  }
  const uint32_t headerSize = Little32(bytes, kBmpFileHeader);
  const size_t info = kBmpFileHeader + 4;
  uint64_t width = 0;
  uint64_t height = 0;
  uint32_t bits = 0;
  if (headerSize == 12) {
    if (bytes.size() < info + 8) return true;
    width = Little16(bytes, info);
    height = Little16(bytes, info + 2);
    bits = Little16(bytes, info + 6);
  } else {
    if (bytes.size() < info + 12) return true;
    width = Little32(bytes, info);
    // Negative for rows stored from the top.
    height = static_cast<uint64_t>(
        std::llabs(static_cast<int32_t>(Little32(bytes, info + 4))));
    bits = Little16(bytes, info + 10);
  }
  // The rows' bytes without the padding at their ends; a pixel takes a bit
  // at least (the decoder refuses other depths, but only once it has taken
  // the picture's memory).
  const uint64_t row = (width * std::max<uint32_t>(bits, 1) + 7) / 8;
  return kBmpFileHeader + uint64_t{headerSize} + row * height <= bytes.size();
}

TgaData CheckTgaData(std::span<const uint8_t> bytes) {
  if (bytes.size() < kTgaHeader) {
    return TgaData::kShortHeader;
  }
  const uint64_t idLength = bytes[0];
  const bool indexed = bytes[1] != 0;
  const uint32_t type = bytes[2];
  // The decoder skips "first entry" bytes before the colour map.
  const uint64_t mapSkip = Little16(bytes, 3);
  const uint64_t mapEntries = Little16(bytes, 5);
  const uint64_t mapEntryBytes = (uint64_t{bytes[7]} + 7) / 8;
  const uint64_t width = Little16(bytes, 12);
  const uint64_t height = Little16(bytes, 14);
  const uint64_t pixelBytes = (uint64_t{bytes[16]} + 7) / 8;
  const uint64_t pixels = width * height;
  const uint64_t beforePixels =
      idLength + (indexed ? mapSkip + mapEntries * mapEntryBytes : 0);
  const uint64_t least = type >= 8 ? (pixels + kTgaRunPixels - 1) /
                                         kTgaRunPixels * (1 + pixelBytes)
                                   : pixels * pixelBytes;
  return kTgaHeader + beforePixels + least <= bytes.size()
             ? TgaData::kFits
             : TgaData::kShortPixels;
}

}  // namespace orvane::pictures
