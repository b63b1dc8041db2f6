/*
 * Turns an ARGB picture in memory into the bytes of a PNG, JPEG, BMP or TGA file and passes them
 * to an OutputFile. EncodePicture builds the whole file in a vector and reports failure as an
 * empty one, which WritePicture turns into an ImageError. SavePicture puts a path check before
 * that step and the caller's hook and the commit after it. One extension table serves both the
 * lookup by name and the list for messages, so the two cannot disagree.
 */
#include "frontend/pictures/picture_format.h"

#include <stb_image_write.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>

#include "frontend/pictures/image_io.h"
#include "frontend/pictures/output_file.h"
#include "frontend/rgba.h"

namespace orvane::pictures {
namespace {

constexpr int kChannels = 4;

struct Extension {
  const char* text;
  PictureFormat format;
};

// Entries must be lower case, since FormatForName compares them with a lowered extension; their
// order is the order KnownExtensions lists them in.
constexpr std::array<Extension, 5> kExtensions = {{
    {".png", PictureFormat::kPng},
    {".jpg", PictureFormat::kJpeg},
    {".jpeg", PictureFormat::kJpeg},
    {".bmp", PictureFormat::kBmp},
    {".tga", PictureFormat::kTga},
}};

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](char c) {
    // The cast to unsigned char matters: std::tolower is undefined for negative values, which a
    // byte above 127 gives where char is signed.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  });
  return text;
}

// stb_image_write calls this repeatedly for one file, so it must append; context is the vector
// EncodePicture passed.
void AppendBytes(void* context, void* data, int size) {
  auto* bytes = static_cast<std::vector<uint8_t>*>(context);
  const auto* begin = static_cast<const uint8_t*>(data);
  bytes->insert(bytes->end(), begin, begin + size);
}

std::vector<uint8_t> RgbaBytes(const standin::Image& image) {
  std::vector<uint8_t> bytes(image.pixels.size() * kChannels);
  frontend::RgbaFromArgb(image.pixels.data(), bytes.data(),
                         image.pixels.size());
  return bytes;
}

// R, G, B for a picture without alpha (flattened first).
std::vector<uint8_t> RgbBytes(const standin::Image& image) {
  std::vector<uint8_t> bytes;
  bytes.reserve(image.pixels.size() * 3);
  for (const PixelARGB8& p : image.pixels) {
    bytes.insert(bytes.end(), {p.red, p.green, p.blue});
  }
  return bytes;
}

// Adding 127 before the division rounds to nearest: colour 200, matte 101 and alpha 128 sum to
// 38427, giving 151 where plain division gives 150. The sum is at most 255 * 255, so the result
// fits a byte.
uint8_t Over(uint8_t colour, uint8_t matte, uint8_t alpha) {
  const int sum = colour * alpha + matte * (255 - alpha);
  return static_cast<uint8_t>((sum + 127) / 255);
}

}  // namespace

std::vector<uint8_t> EncodePicture(const standin::Image& image,
                                   const EncodeSettings& settings) {
  std::vector<uint8_t> bytes;
  int written = 0;
  switch (settings.format) {
    case PictureFormat::kPng:
      // Returns directly because EncodePng also answers failure with an empty vector.
      return EncodePng(image, settings.png, settings.offset);
    case PictureFormat::kJpeg: {
      const std::vector<uint8_t> rgb = RgbBytes(Flatten(image, settings.matte));
      written =
          stbi_write_jpg_to_func(AppendBytes, &bytes, image.width, image.height,
                                 3, rgb.data(), settings.jpegQuality);
      break;
    }
    case PictureFormat::kBmp: {
      const std::vector<uint8_t> rgba = RgbaBytes(image);
      written = stbi_write_bmp_to_func(AppendBytes, &bytes, image.width,
                                       image.height, kChannels, rgba.data());
      break;
    }
    case PictureFormat::kTga: {
      const std::vector<uint8_t> rgba = RgbaBytes(image);
      written = stbi_write_tga_to_func(AppendBytes, &bytes, image.width,
                                       image.height, kChannels, rgba.data());
      break;
    }
  }
  // A failed writer may already have appended some bytes; they are dropped so that empty means
  // failure.
  return written != 0 ? bytes : std::vector<uint8_t>{};
}

std::optional<PictureFormat> FormatForName(std::string_view name) {
  // "a.PNG" gives ".png"; "a." gives ".", which is not empty and so ends in nullopt.
  const std::string extension =
      Lower(std::filesystem::path(std::string(name)).extension().string());
  if (extension.empty()) {
    return PictureFormat::kPng;
  }
  for (const Extension& known : kExtensions) {
    if (extension == known.text) {
      return known.format;
    }
  }
  return std::nullopt;
}

std::string KnownExtensions() {
  std::string list;
  for (size_t i = 0; i < kExtensions.size(); ++i) {
    list += (i == 0 ? "" : i + 1 == kExtensions.size() ? " or " : ", ");
    list += kExtensions[i].text;
  }
  return list;
}

std::string FormatName(PictureFormat format) {
  switch (format) {
    case PictureFormat::kPng:
      return "PNG";
    case PictureFormat::kJpeg:
      return "JPEG";
    case PictureFormat::kBmp:
      return "BMP";
    case PictureFormat::kTga:
      return "TGA";
  }
  return "PNG";
}

// Works on its own copy, so the caller's picture keeps its alpha. Alpha 0 yields the matte
// exactly, 255 the pixel's own colour.
standin::Image Flatten(standin::Image image, PixelARGB8 matte) {
  for (PixelARGB8& p : image.pixels) {
    p = PixelARGB8{255, Over(p.red, matte.red, p.alpha),
                   Over(p.green, matte.green, p.alpha),
                   Over(p.blue, matte.blue, p.alpha)};
  }
  return image;
}

std::unique_ptr<OutputFile> WritePicture(const standin::Image& image,
                                         const std::filesystem::path& file,
                                         const EncodeSettings& settings,
                                         const OutputPolicy& policy) {
  const std::vector<uint8_t> bytes = EncodePicture(image, settings);
  // Tested before the OutputFile is made, so a failed encoding never gets as far as the output.
  if (bytes.empty()) {
    throw ImageError(file.string() + ": the picture cannot be encoded as " +
                     FormatName(settings.format));
  }
  auto output = std::make_unique<OutputFile>(file, policy);
  output->stream().write(reinterpret_cast<const char*>(bytes.data()),
                         static_cast<std::streamsize>(bytes.size()));
  return output;
}

void SavePicture(const standin::Image& image, const std::filesystem::path& file,
                 const EncodeSettings& settings,
                 const std::function<void()>& beforeCommit) {
  // Done first, so a path refused here costs no encoding.
  CheckOutputPath(file);
  const std::unique_ptr<OutputFile> output =
      WritePicture(image, file, settings);
  // An empty std::function throws when called, hence the test. If the hook throws, Commit is
  // skipped and output is destroyed uncommitted.
  if (beforeCommit) {
    beforeCommit();
  }
  output->Commit();
}

}  // namespace orvane::pictures
