// PNG out: 8-bit RGBA, the rows filtered and deflated (zlib) in bands on the
// host's threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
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

// The file's bytes; empty when the picture cannot be encoded (no pixels, a
// side over 2^31 - 1, or no memory for it). The bytes depend on the picture
// and the compression only, not on the threads.
std::vector<uint8_t> EncodePng(const standin::Image& image,
                               const PngOptions& options = {});

}  // namespace orvane::pictures
