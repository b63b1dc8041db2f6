// The encoder is a copy of its own, private to this file: the project's
// decoder and encoder, which the tests link, hold the codec's public names.
#include "tests/tool/input_pictures.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace tool_test {

bool WritePngFile(const std::filesystem::path& file, int width, int height,
                  int channels, std::span<const uint8_t> pixels) {
  return stbi_write_png(file.c_str(), width, height, channels, pixels.data(),
                        width * channels) != 0;
}

bool WriteJpegFile(const std::filesystem::path& file, int width, int height,
                   int channels, std::span<const uint8_t> pixels, int quality) {
  return stbi_write_jpg(file.c_str(), width, height, channels, pixels.data(),
                        quality) != 0;
}

}  // namespace tool_test
