// PNG out: 8-bit RGBA, the rows filtered and deflated (zlib) in bands on the
// host's threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "standin/session/image.h"

namespace orvane::pictures {

// How the writer trades time for size; the pixels are the same either way.
enum class PngCompression {
  kFast,    // Paeth-filtered rows, zlib's fastest level with run-length matches
  kSmall,   // each row's best filter, zlib's best level (many times slower)
  kStored,  // not compressed at all: for a picture that only crosses loopback
};

// "fast" or "small", as the command line takes them; nullopt for anything
// else.
std::optional<PngCompression> ParsePngCompression(const std::string& name);

struct PngOptions {
  PngCompression compression = PngCompression::kFast;
  int threads = 0;  // bands deflated at once; 0: all cores
};

// Where the picture's top-left pixel lies on the layer's pixel grid (the
// negated layer origin), in pixels.
using PngOffset = std::pair<int32_t, int32_t>;

// The file's bytes; empty when the picture cannot be encoded (no pixels, a
// side over 2^31 - 1, or no memory for it). An offset is written as an oFFs
// chunk right after the header. The bytes depend on the picture, the
// compression and the offset only, not on the threads.
std::vector<uint8_t> EncodePng(const standin::Image& image,
                               const PngOptions& options = {},
                               const std::optional<PngOffset>& offset = {});

}  // namespace orvane::pictures
