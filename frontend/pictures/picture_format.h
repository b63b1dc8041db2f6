// The picture formats the front ends write, chosen by the output file's
// name, and their encoders: PNG (with alpha, and the layer's place in the
// picture), JPEG (no alpha: flattened over a colour), BMP and TGA (with
// alpha).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/pictures/output_file.h"
#include "frontend/pictures/png_encoder.h"
#include "standin/session/image.h"

namespace orvane::pictures {

enum class PictureFormat { kPng, kJpeg, kBmp, kTga };

constexpr int kDefaultJpegQuality = 90;

// The format a file name's extension names, in any case: .png, .jpg or
// .jpeg, .bmp, .tga. A name without an extension (a device such as
// /dev/stdout, a FIFO) gets PNG; nullopt for any other extension.
std::optional<PictureFormat> FormatForName(std::string_view name);

// The extensions FormatForName knows, for messages: ".png, .jpg, .jpeg,
// .bmp or .tga".
std::string KnownExtensions();

std::string FormatName(PictureFormat format);  // "PNG", "JPEG", ...

struct EncodeSettings {
  PictureFormat format = PictureFormat::kPng;
  int jpegQuality = kDefaultJpegQuality;  // 1 to 100
  PngOptions png;  // PNG only: the compression and its threads
  // JPEG only: the colour that shows through where the picture is not
  // opaque (its alpha is not used).
  PixelARGB8 matte{255, 0, 0, 0};
  // PNG only: the oFFs chunk's offset (png_encoder.h); none without it.
  std::optional<PngOffset> offset;
};

// The file's bytes; empty when the picture cannot be encoded.
std::vector<uint8_t> EncodePicture(const standin::Image& image,
                                   const EncodeSettings& settings);

// Writes the picture through an OutputFile (frontend/pictures/output_file.h): a
// failure leaves neither a partial file nor a changed target; beforeCommit
// runs once the bytes are written, just before they are put in place, and
// what it throws leaves the target as it was. Throws ImageError or
// OutputError.
void SavePicture(const standin::Image& image, const std::filesystem::path& file,
                 const EncodeSettings& settings,
                 const std::function<void()>& beforeCommit = {});

// The first half of SavePicture: the bytes written, not yet put in place
// (the caller commits the file; dropping it leaves the target as it was).
// Throws ImageError or OutputError.
std::unique_ptr<OutputFile> WritePicture(const standin::Image& image,
                                         const std::filesystem::path& file,
                                         const EncodeSettings& settings,
                                         const OutputPolicy& policy = {});

// Every pixel over an opaque matte: colour = (c * a + m * (255 - a)) / 255,
// rounded to nearest, in exact integers; alpha 255.
standin::Image Flatten(standin::Image image, PixelARGB8 matte);

}  // namespace orvane::pictures
