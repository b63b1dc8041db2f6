// Reading PNG, JPEG, BMP and TGA pictures and writing PNG, as ARGB8 images.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "frontend/pictures/png_encoder.h"
#include "standin/session/image.h"

namespace orvane::pictures {

// Larger pictures are refused before they are decoded (before any pixel
// memory is taken). The side limit lies above the plug-in's own limit of
// 30000, so that the plug-in's refusal is the one a user sees for a picture
// just over it.
constexpr int32_t kMaxImageSide = 65535;
constexpr int64_t kMaxImagePixels = int64_t{1} << 28;
// Larger picture files are not read.
constexpr uint64_t kMaxImageFileBytes = uint64_t{1} << 30;

// The largest picture a reader accepts; checked before any pixel is decoded.
struct ImageLimits {
  int32_t maxSide = kMaxImageSide;
  int64_t maxPixels = kMaxImagePixels;
};

// The message names the file.
class ImageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// 16-bit channels come down to 8, grey and palette pictures are expanded,
// alpha is kept (opaque where the file has none). PNG, JPEG and BMP are known
// by their first bytes; TGA, which has no signature, by a name ending in .tga
// (in any case).
standin::Image LoadImage(const std::filesystem::path& file,
                         const ImageLimits& limits = {});

// The same for a picture already in memory; name stands for the file in
// messages.
standin::Image DecodeImage(std::span<const uint8_t> bytes,
                           const std::string& name,
                           const ImageLimits& limits = {});

// The width and height a PNG or JPEG file declares, read without decoding
// it; 0 x 0 when it cannot be read.
std::pair<int32_t, int32_t> DeclaredSize(std::span<const uint8_t> bytes);

}  // namespace orvane::pictures
