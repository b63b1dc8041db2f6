// The tool's picture reading with any bytes: DecodeImage, the reader behind
// LoadImage and so behind `orvane render INPUT`. Either a picture within the
// limits comes back, with one pixel for each of its width x height, or an
// ImageError that names the file; nothing else. Each input is read twice:
// under a .png name (PNG, JPEG and BMP, known by their first bytes) and under
// a .tga name (TGA, which has no signature, is read only for such names).
//
// The reader's memory is watched too: the largest block it allocates while
// it reads an input must stay within what the bytes can hold. A BMP or TGA
// file holds its pixels plainly or run-length coded, so its pixel memory
// follows its length; a PNG file's follows its header, whatever its data
// inflates to. A guard that lets a short file or a decompression bomb
// through is so found at any size, not only where it exhausts the fuzzer's
// memory. A JPEG file's memory follows the size it declares whatever its
// data (the tool documents it per pixel), so JPEG files are held to 4 M
// pixels here instead, and the decoder's work per byte (its scans) shows as
// a timeout. The fuzzer runs this target with inputs of up to 64 KiB
// (scripts/test-fuzz), enough to inflate to some 60 MB and so to pass a
// small picture's header by far, and with a dictionary of the formats'
// chunk types, markers and headers (fuzz/image.dict).
#include <sanitizer/allocator_interface.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "frontend/pictures/image_io.h"

namespace {

constexpr const char* kNames[] = {"input.png", "input.tga"};

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "image fuzzer: %s\n", what.c_str());
  std::abort();
}

// What the input being read may allocate at once (the fuzzer runs one input
// at a time, on one thread); 0 while none is read or for no bound.
size_t bound = 0;
size_t boundSize = 0;  // the input's size, for the message
const char* boundName = "";

// Stops at the first block past the bound, before its memory is used.
void OnAllocate(const volatile void* /*block*/, size_t size) {
  if (bound != 0 && size > bound) {
    const size_t passed = bound;
    bound = 0;  // the message allocates
    Fail("reading " + std::to_string(boundSize) + " bytes as " + boundName +
         " allocated " + std::to_string(size) + " bytes at once, more than " +
         std::to_string(passed) + " such a file can need");
  }
}

void OnFree(const volatile void* /*block*/) {}

// As the reader tells a JPEG file: 0xFF fill bytes, then 0xD8.
bool IsJpeg(std::span<const uint8_t> bytes) {
  size_t at = 0;
  while (at < bytes.size() && bytes[at] == 0xFF) {
    ++at;
  }
  return at > 0 && at < bytes.size() && bytes[at] == 0xD8;
}

bool IsBmp(std::span<const uint8_t> bytes) {
  return bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
}

// The most the reader may allocate at once for these bytes; 0 for no bound
// (JPEG). Slack covers the decoder's own records and tables.
uint64_t AllocationBound(std::span<const uint8_t> bytes, bool tga) {
  constexpr uint64_t kSlack = uint64_t{64} << 10;
  const uint64_t size = bytes.size();
  if (tga) {
    // At most 128 pixels for every two bytes (a run-length packet of a
    // one-byte pixel), 4 bytes each.
    return kSlack + 256 * size;
  }
  if (IsJpeg(bytes)) {
    return 0;
  }
  if (IsBmp(bytes)) {
    return kSlack + 32 * size;  // at least one bit a pixel, 4 bytes each
  }
  // PNG: the image data gathered (a buffer doubled), then the inflated data
  // (a buffer doubled at most once past a guess a little under the Adam7
  // passes' size) and the pixels, 8 bytes each at most (16-bit RGBA).
  const auto [width, height] = orvane::pictures::DeclaredSize(bytes);
  const uint64_t pixels = uint64_t(width) * uint64_t(height);
  return kSlack + 2 * size + 16 * (pixels + uint64_t(height));
}

void Decode(std::span<const uint8_t> bytes, const std::string& name) {
  orvane::pictures::ImageLimits limits;
  if (IsJpeg(bytes)) {
    limits.maxPixels = int64_t{1} << 22;
  }
  const uint64_t allowed = AllocationBound(bytes, name.ends_with(".tga"));
  boundSize = bytes.size();
  boundName = name.c_str();
  bound = static_cast<size_t>(allowed);
  try {
    const standin::Image image =
        orvane::pictures::DecodeImage(bytes, name, limits);
    bound = 0;
    if (image.width <= 0 || image.height <= 0 || image.width > limits.maxSide ||
        image.height > limits.maxSide ||
        int64_t{image.width} * image.height > limits.maxPixels ||
        image.pixels.size() != static_cast<size_t>(image.width) *
                                   static_cast<size_t>(image.height)) {
      Fail("a picture of " + std::to_string(image.width) + " x " +
           std::to_string(image.height) + " with " +
           std::to_string(image.pixels.size()) + " pixels");
    }
  } catch (const orvane::pictures::ImageError& e) {
    bound = 0;
    if (std::string(e.what()).rfind(name + ": ", 0) != 0) {
      Fail(std::string("an error that does not name the file: ") + e.what());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  if (__sanitizer_install_malloc_and_free_hooks(OnAllocate, OnFree) == 0) {
    Fail("cannot watch the allocations");
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const char* name : kNames) {
    Decode(std::span<const uint8_t>(data, size), name);
  }
  return 0;
}
