// The tool's picture reading with any bytes: DecodeImage, the reader behind
// LoadImage and so behind `orvane render INPUT`. Either a picture within the
// limits comes back, with one pixel for each of its width x height, or an
// ImageError that names the file; nothing else. Each input is read twice:
// under a .png name (PNG, JPEG and BMP, known by their first bytes) and under
// a .tga name (TGA, which has no signature, is read only for such names).
//
// A PNG file has the tool's own limits: the decoder bound (image data that
// inflates past the header is refused) keeps its memory to what its data
// holds, whatever size it declares. A JPEG file's memory follows the size it
// declares whatever its data (the tool documents it per pixel), so JPEG
// files are held to 4 M pixels here. The fuzzer runs this target with
// inputs of up to 64 KiB (scripts/test-fuzz), enough to inflate to some 60
// MB and so to pass a small picture's header by far.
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
  constexpr uint8_t kJpeg[] = {0xFF, 0xD8};
  if (bytes.size() >= 2 && bytes[0] == kJpeg[0] && bytes[1] == kJpeg[1]) {
    limits.maxPixels = int64_t{1} << 22;
  }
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
