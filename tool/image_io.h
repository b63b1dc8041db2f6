// Reading PNG and JPEG pictures and writing PNG, as ARGB8 images.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>

#include "standin/image.h"

namespace standin::tool {

// Larger pictures are refused before they are decoded.
constexpr int32_t kMaxImageSide = 30000;
constexpr int64_t kMaxImagePixels = int64_t{1} << 28;

// The message names the file.
class ImageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// 16-bit channels come down to 8, grey and palette pictures are expanded,
// alpha is kept (opaque where the file has none).
Image LoadImage(const std::filesystem::path& file);

// Refuses a place the PNG cannot be written to, before any work is done.
void CheckWritable(const std::filesystem::path& file);

// Writes a PNG with alpha next to the target and renames it into place, so
// a failure leaves neither a partial file nor a changed target.
void SavePng(const Image& image, const std::filesystem::path& file);

}  // namespace standin::tool
