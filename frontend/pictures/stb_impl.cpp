// The one translation unit that holds the image codecs' code. They work on
// memory only: the front ends do their own file handling.
//
// The decoder's entry points for pictures in memory are wrapped here: a JPEG
// file whose Huffman tables the decoder cannot hold or of more scans than a
// picture may have, or a PNG file with an image data chunk longer than the
// file, image data that inflates past the header's size or no IEND chunk
// (picture_guards.h), or a BMP or TGA file whose header claims more pixels
// than the file can hold (raster_guards.h), is refused before the decoder
// reads any of it, with the failure reason the decoder itself gives for
// such a table or chunk, or one that says what is wrong.
//
// TGA files have no signature: nearly any bytes pass the decoder's test for
// one. The wrapped entry points therefore take only PNG, JPEG and BMP,
// known by their first bytes, and TGA has entry points of its own
// (stb_tga.h) for files that are named so.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <span>

#include "frontend/pictures/picture_guards.h"
#include "frontend/pictures/raster_guards.h"
#include "frontend/pictures/stb_tga.h"

#define stbi_info_from_memory stbi_info_from_memory_unchecked
#define stbi_load_from_memory stbi_load_from_memory_unchecked
#define stbi_load_16_from_memory stbi_load_16_from_memory_unchecked
#define stbi_loadf_from_memory stbi_loadf_from_memory_unchecked
// The decoder does not clear what it allocates, and a damaged JPEG file can
// make it read tables it never filled (a quantisation table the file does
// not define, say): cleared memory keeps such a picture the same on every
// run and keeps the heap's old contents out of its pixels.
#define STBI_MALLOC(size) std::calloc(1, size)
#define STBI_REALLOC(pointer, size) std::realloc(pointer, size)
#define STBI_FREE(pointer) std::free(pointer)
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#include <stb_image.h>
#undef stbi_info_from_memory
#undef stbi_load_from_memory
#undef stbi_load_16_from_memory
#undef stbi_loadf_from_memory

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

namespace {

std::span<const uint8_t> Bytes(stbi_uc const* buffer, int length) {
  if (buffer == nullptr || length < 0) {
    return {};
  }
  return {buffer, static_cast<size_t>(length)};
}

bool StartsWith(std::span<const uint8_t> bytes,
                std::initializer_list<uint8_t> start) {
  return bytes.size() >= start.size() &&
         std::equal(start.begin(), start.end(), bytes.begin());
}

// A JPEG file's start-of-image marker, after any 0xFF fill bytes, as the
// decoder reads it.
bool StartsWithJpegMarker(std::span<const uint8_t> bytes) {
  size_t at = 0;
  while (at < bytes.size() && bytes[at] == 0xFF) {
    ++at;
  }
  return at > 0 && at < bytes.size() && bytes[at] == 0xD8;
}

// PNG, JPEG or BMP.
bool HasSignature(std::span<const uint8_t> bytes) {
  return StartsWith(bytes, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}) ||
         StartsWithJpegMarker(bytes) || StartsWith(bytes, {'B', 'M'});
}

// What the decoder reads before it takes the picture's size.
bool Readable(stbi_uc const* buffer, int length) {
  if (!HasSignature(Bytes(buffer, length))) {
    stbi__err("unknown image type", "Image not of any known type, or corrupt");
    return false;
  }
  if (!orvane::pictures::JpegTablesFitDecoder(Bytes(buffer, length))) {
    stbi__err("bad DHT header", "Corrupt JPEG");
    return false;
  }
  return true;
}

// What it reads to decode the picture.
bool Decodable(stbi_uc const* buffer, int length) {
  if (!Readable(buffer, length)) {
    return false;
  }
  static_assert(orvane::pictures::kMaxJpegScans == 100, "the message says 100");
  if (orvane::pictures::JpegScanCount(Bytes(buffer, length)) >
      orvane::pictures::kMaxJpegScans) {
    stbi__err("it has more than 100 scans", "Corrupt JPEG");
    return false;
  }
  if (!orvane::pictures::PngChunksFitFile(Bytes(buffer, length))) {
    stbi__err("outofdata", "Corrupt PNG");
    return false;
  }
  if (!orvane::pictures::BmpPixelsFitFile(Bytes(buffer, length))) {
    stbi__err("too large", "Corrupt BMP");
    return false;
  }
  using orvane::pictures::PngData;
  switch (orvane::pictures::CheckPngData(Bytes(buffer, length))) {
    case PngData::kFits:
      return true;
    case PngData::kPastHeader:
      stbi__err("its image data inflates to more than its header declares",
                "Corrupt PNG");
      return false;
    case PngData::kDamaged:
      stbi__err("its image data is damaged", "Corrupt PNG");
      return false;
    case PngData::kNoEnd:
      stbi__err("the file ends before its IEND chunk", "Corrupt PNG");
      return false;
  }
  return false;
}

}  // namespace

extern "C" {

STBIDEF int stbi_info_from_memory(stbi_uc const* buffer, int length, int* x,
                                  int* y, int* comp) {
  if (!Readable(buffer, length) ||
      stbi_info_from_memory_unchecked(buffer, length, x, y, comp) == 0) {
    return 0;
  }
  // A BMP file of rows stored from the top has a negative height; the
  // decoder reads it so and gives its height as a number of rows, but the
  // header query passes the sign on.
  if (y != nullptr && *y < 0 && StartsWith(Bytes(buffer, length), {'B', 'M'})) {
    if (*y == INT_MIN) {
      return stbi__err("too large", "Very large image (corrupt?)");
    }
    *y = -*y;
  }
  return 1;
}

STBIDEF stbi_uc* stbi_load_from_memory(stbi_uc const* buffer, int length,
                                       int* x, int* y, int* channels,
                                       int desired) {
  return Decodable(buffer, length)
             ? stbi_load_from_memory_unchecked(buffer, length, x, y, channels,
                                               desired)
             : nullptr;
}

STBIDEF stbi_us* stbi_load_16_from_memory(stbi_uc const* buffer, int length,
                                          int* x, int* y, int* channels,
                                          int desired) {
  return Decodable(buffer, length)
             ? stbi_load_16_from_memory_unchecked(buffer, length, x, y,
                                                  channels, desired)
             : nullptr;
}

STBIDEF float* stbi_loadf_from_memory(stbi_uc const* buffer, int length, int* x,
                                      int* y, int* channels, int desired) {
  return Decodable(buffer, length)
             ? stbi_loadf_from_memory_unchecked(buffer, length, x, y, channels,
                                                desired)
             : nullptr;
}

}  // extern "C"

namespace orvane::pictures {

int TgaInfoFromMemory(std::span<const uint8_t> bytes, int* x, int* y,
                      int* channels) {
  stbi__context context;
  stbi__start_mem(&context, bytes.data(), static_cast<int>(bytes.size()));
  if (stbi__tga_info(&context, x, y, channels) == 0) {
    return stbi__err("bad format", "Corrupt TGA");
  }
  return 1;
}

stbi_uc* TgaLoadFromMemory(std::span<const uint8_t> bytes, int* x, int* y,
                           int* channels, int desired) {
  stbi__context context;
  stbi__start_mem(&context, bytes.data(), static_cast<int>(bytes.size()));
  if (stbi__tga_test(&context) == 0) {
    return stbi__errpuc("bad format", "Corrupt TGA");
  }
  switch (CheckTgaData(bytes)) {
    case TgaData::kFits:
      break;
    case TgaData::kShortHeader:
      return stbi__errpuc("the file is shorter than a TGA header",
                          "Corrupt TGA");
    case TgaData::kShortPixels:
      return stbi__errpuc(
          "the file is too short for the pixels its header declares",
          "Corrupt TGA");
  }
  stbi__result_info info{};
  info.bits_per_channel = 8;
  info.channel_order = STBI_ORDER_RGB;
  return static_cast<stbi_uc*>(
      stbi__tga_load(&context, x, y, channels, desired, &info));
}

}  // namespace orvane::pictures
