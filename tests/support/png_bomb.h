// PNG files made at test time whose image data inflates to far more than
// their header declares: a few hundred kilobytes that hold hundreds of
// megabytes of zeros, as a zlib stream or, as Apple's variant of the format
// (a CgBI chunk) has it, as raw deflate data.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

inline void AppendWord(std::vector<uint8_t>& bytes, uint32_t word) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    bytes.push_back(static_cast<uint8_t>(word >> shift));
  }
}

inline void AppendChunk(std::vector<uint8_t>& png, const char* type,
                        const std::vector<uint8_t>& data) {
  AppendWord(png, static_cast<uint32_t>(data.size()));
  const size_t typeAt = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  const uLong check = crc32(0, png.data() + typeAt, 4 + uInt(data.size()));
  AppendWord(png, static_cast<uint32_t>(check));
}

enum class Deflate {
  kZlib,  // with the zlib header and check word, as PNG has it
  kRaw,   // without them, as under a CgBI chunk
};

// `size` zero bytes, deflated a megabyte at a time.
inline std::vector<uint8_t> DeflatedZeros(uint64_t size,
                                          Deflate form = Deflate::kZlib) {
  z_stream stream{};
  constexpr int kWindowBits = 15;
  constexpr int kMemoryLevel = 8;
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED,
               form == Deflate::kRaw ? -kWindowBits : kWindowBits, kMemoryLevel,
               Z_DEFAULT_STRATEGY);
  const std::vector<Bytef> zeros(size_t{1} << 20, 0);
  std::vector<uint8_t> out;
  std::vector<Bytef> buffer(size_t{1} << 16);
  uint64_t left = size;
  int flush = Z_NO_FLUSH;
  do {
    const uint64_t step = std::min<uint64_t>(left, zeros.size());
    stream.next_in = const_cast<Bytef*>(zeros.data());
    stream.avail_in = static_cast<uInt>(step);
    left -= step;
    flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    do {
      stream.next_out = buffer.data();
      stream.avail_out = static_cast<uInt>(buffer.size());
      deflate(&stream, flush);
      out.insert(out.end(), buffer.data(),
                 buffer.data() + (buffer.size() - stream.avail_out));
    } while (stream.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&stream);
  return out;
}

// The IHDR chunk's data for an 8-bit RGBA picture, not interlaced.
inline std::vector<uint8_t> RgbaHeader(uint32_t width, uint32_t height) {
  std::vector<uint8_t> header;
  AppendWord(header, width);
  AppendWord(header, height);
  header.insert(header.end(), {8, 6, 0, 0, 0});
  return header;
}

// A PNG file of these chunks (type and data), in this order.
inline std::vector<uint8_t> PngOfChunks(
    const std::vector<std::pair<std::string, std::vector<uint8_t>>>& chunks) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  for (const auto& [type, data] : chunks) {
    AppendChunk(png, type.c_str(), data);
  }
  return png;
}

// An RGBA picture of width x height whose image data inflates to `inflated`
// bytes; with `end` false the file stops before its IEND chunk.
inline std::vector<uint8_t> PngWithData(uint32_t width, uint32_t height,
                                        uint64_t inflated, bool end = true) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  AppendChunk(png, "IHDR", RgbaHeader(width, height));
  AppendChunk(png, "IDAT", DeflatedZeros(inflated));
  if (end) {
    AppendChunk(png, "IEND", {});
  }
  return png;
}

// The bytes a width x height RGBA picture's image data inflates to.
inline uint64_t RgbaDataSize(uint32_t width, uint32_t height) {
  return uint64_t{height} * (1 + uint64_t{width} * 4);
}

}  // namespace test_support
