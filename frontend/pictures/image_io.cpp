/*
 * Turns picture bytes into an ARGB image and refuses bad input with an ImageError that starts with
 * the file's name. LoadImage reads the file and passes the bytes to DecodeImage, which checks a
 * PNG's header size, then the size the info call reports, and decodes only after both. The name's
 * extension picks the TGA functions or stb_image for the info and the load call alike.
 * DeclaredSize takes no name and answers 0 x 0 instead of throwing.
 */
#include "frontend/pictures/image_io.h"

#include <stb_image.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "frontend/pictures/stb_tga.h"
#include "frontend/rgba.h"
#include "standin/loader/format_error.h"
#include "standin/loader/plugin_library.h"

namespace orvane::pictures {
namespace {

constexpr int kChannels = 4;

// Lets unique_ptr give the pixels back to stb_image, also when a check throws after decoding.
struct StbFree {
  void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

[[noreturn]] void Fail(const std::filesystem::path& file,
                       const std::string& why) {
  throw ImageError(file.string() + ": " + why);
}

std::string Reason() {
  const char* reason = stbi_failure_reason();
  return reason != nullptr ? reason : "unknown reason";
}

void CheckSize(const std::filesystem::path& file, int64_t width, int64_t height,
               const ImageLimits& limits) {
  // The decoder takes a BMP header of no rows at its word.
  if (width < 1 || height < 1) {
    Fail(file, "the picture is " + std::to_string(width) + " x " +
                   std::to_string(height) + " pixels: it has none");
  }
  // The side test comes first, so both factors fit in 31 bits and the int64_t product cannot
  // overflow. With the default limits 20000 x 20000 passes the side test but is refused for its
  // 400,000,000 pixels, above 268,435,456.
  if (width > limits.maxSide || height > limits.maxSide ||
      width * height > limits.maxPixels) {
    Fail(file, "the picture is " + std::to_string(width) + " x " +
                   std::to_string(height) + " pixels, more than " +
                   std::to_string(limits.maxSide) + " on a side or " +
                   std::to_string(limits.maxPixels) + " in all");
  }
}

// The caller makes sure that four bytes are there from at on. The casts come before the shifts
// because a byte of 0x80 or more, promoted to int, would be shifted into the sign bit.
uint32_t BigEndian32(std::span<const uint8_t> bytes, size_t at) {
  return (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) |
         (uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
}

// A PNG's size as its header gives it, read before the decoder sees the
// file, so that an absurd size gets a message of its own.
std::optional<std::pair<uint32_t, uint32_t>> PngHeaderSize(
    std::span<const uint8_t> bytes) {
  static constexpr uint8_t kSignature[] = {0x89, 'P',  'N',  'G',
                                           0x0D, 0x0A, 0x1A, 0x0A};
  static constexpr uint8_t kHeader[] = {'I', 'H', 'D', 'R'};
  constexpr size_t kSizeAt = 16;
  // The length test runs first and keeps the later reads in range: signature at 0, chunk type at
  // 12, width at 16, height at 20, so 24 bytes in all.
  if (bytes.size() < kSizeAt + 8 ||
      !std::equal(std::begin(kSignature), std::end(kSignature),
                  bytes.begin()) ||
      !std::equal(std::begin(kHeader), std::end(kHeader), bytes.begin() + 12)) {
    return std::nullopt;
  }
  return std::pair{BigEndian32(bytes, kSizeAt),
                   BigEndian32(bytes, kSizeAt + 4)};
}

// Bytes without a PNG header pass without complaint; the info call in DecodeImage judges them.
void CheckHeaderSize(const std::filesystem::path& file,
                     std::span<const uint8_t> bytes,
                     const ImageLimits& limits) {
  const auto size = PngHeaderSize(bytes);
  if (!size) {
    return;
  }
  const auto [width, height] = *size;
  if (width == 0 || height == 0) {
    Fail(file, "the picture is " + std::to_string(width) + " x " +
                   std::to_string(height) + " pixels: it has none");
  }
  CheckSize(file, width, height, limits);
}

// TGA has no signature: a file is read as one when its name says so.
bool NamedTga(const std::filesystem::path& file) {
  std::string extension = file.extension().string();
  // Taken as unsigned char because std::tolower is undefined for negative values other than EOF,
  // which a plain char can hold.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return extension == ".tga";
}

standin::Image FromRgba(const stbi_uc* rgba, int width, int height) {
  standin::Image image = standin::Image::Blank(width, height);
  frontend::ArgbFromRgba(rgba, image.pixels.data(), image.pixels.size());
  return image;
}

}  // namespace

standin::Image LoadImage(const std::filesystem::path& file,
                         const ImageLimits& limits) {
  std::vector<uint8_t> bytes;
  try {
    bytes = standin::ReadFileBytes(file, kMaxImageFileBytes);
  } catch (const standin::FormatError& e) {
    Fail(file, e.what());
  }
  return DecodeImage(bytes, file.string(), limits);
}

standin::Image DecodeImage(std::span<const uint8_t> bytes,
                           const std::string& name, const ImageLimits& limits) {
  const std::filesystem::path file(name);
  // stb_image takes the length as an int, so this must come before the cast below.
  if (bytes.size() > static_cast<size_t>(INT_MAX)) {
    Fail(file, "the file is too large");
  }
  const auto length = static_cast<int>(bytes.size());
  CheckHeaderSize(file, bytes, limits);
  int width = 0;
  int height = 0;
  int channels = 0;
  const bool tga = NamedTga(file);
  if ((tga ? TgaInfoFromMemory(bytes, &width, &height, &channels)
           : stbi_info_from_memory(bytes.data(), length, &width, &height,
                                   &channels)) == 0) {
    Fail(file, std::string(tga ? "not a readable TGA picture"
                               : "not a readable PNG, JPEG or BMP picture") +
                   " (" + Reason() + ")");
  }
  CheckSize(file, width, height, limits);
  const std::unique_ptr<stbi_uc, StbFree> rgba(
      tga ? TgaLoadFromMemory(bytes, &width, &height, &channels, kChannels)
          : stbi_load_from_memory(bytes.data(), length, &width, &height,
                                  &channels, kChannels));
  // The info call reads little more than the header, so a damaged picture can pass it and fail
  // here.
  if (rgba == nullptr) {
    Fail(file, "the picture cannot be decoded (" + Reason() + ")");
  }
  // The load call wrote width and height anew, and FromRgba sizes the image by them, so they are
  // checked again.
  CheckSize(file, width, height, limits);
  return FromRgba(rgba.get(), width, height);
}

std::pair<int32_t, int32_t> DeclaredSize(std::span<const uint8_t> bytes) {
  int width = 0;
  int height = 0;
  int channels = 0;
  if (bytes.size() > static_cast<size_t>(INT_MAX) ||
      stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()),
                            &width, &height, &channels) == 0) {
    return {0, 0};
  }
  return {width, height};
}

}  // namespace orvane::pictures
