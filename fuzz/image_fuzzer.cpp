// The tool's picture reading with any bytes: DecodeImage, the reader behind
// LoadImage and so behind `orvane render INPUT`. Either a picture within the
// limits comes back, with one pixel for each of its width x height, or an
// ImageError that names the file; nothing else.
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

constexpr char kName[] = "input.png";

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "image fuzzer: %s\n", what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  standin::tool::ImageLimits limits;
  limits.maxPixels = int64_t{1} << 20;
  try {
    const standin::Image image = standin::tool::DecodeImage(
        std::span<const uint8_t>(data, size), kName, limits);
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
    if (std::string(e.what()).rfind(std::string(kName) + ": ", 0) != 0) {
      Fail(std::string("an error that does not name the file: ") + e.what());
    }
  }
  return 0;
}
