// The tool's picture reading with any bytes: DecodeImage, the reader behind
// LoadImage and so behind `orvane render INPUT`. Either a picture within the
// limits comes back, with one pixel for each of its width x height, or an
// ImageError that names the file; nothing else. Each input is read twice:
// under a .png name (PNG, JPEG and BMP, known by their first bytes) and under
// a .tga name (TGA, which has no signature, is read only for such names).
//
// The pixel limit is a million instead of the tool's 2^28: decoding a
// picture that large is a matter of memory and time, not of the bytes, and
// the limits themselves are tested in tests/tool.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "tool/image/image_io.h"

namespace {

constexpr const char* kNames[] = {"input.png", "input.tga"};

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "image fuzzer: %s\n", what.c_str());
  std::abort();
}

void Decode(std::span<const uint8_t> bytes, const std::string& name) {
  standin::tool::ImageLimits limits;
  limits.maxPixels = int64_t{1} << 20;
  try {
    const standin::Image image =
        standin::tool::DecodeImage(bytes, name, limits);
    if (image.width <= 0 || image.height <= 0 || image.width > limits.maxSide ||
        image.height > limits.maxSide ||
        int64_t{image.width} * image.height > limits.maxPixels ||
        image.pixels.size() != static_cast<size_t>(image.width) *
                                   static_cast<size_t>(image.height)) {
      Fail("a picture of " + std::to_string(image.width) + " x " +
           std::to_string(image.height) + " with " +
           std::to_string(image.pixels.size()) + " pixels");
    }
  } catch (const standin::tool::ImageError& e) {
    if (std::string(e.what()).rfind(name + ": ", 0) != 0) {
      Fail(std::string("an error that does not name the file: ") + e.what());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const char* name : kNames) {
    Decode(std::span<const uint8_t>(data, size), name);
  }
  return 0;
}
