// Checks made on BMP and TGA files before the decoder (stb_image 2.27) reads
// them. The decoder takes the picture's memory for the size the header gives
// and then reads what the file holds, filling the rest with zeros: a file of
// a few dozen bytes can so ask for a gigabyte. These formats store their
// pixels plainly (BMP) or run-length coded (TGA), so the file's length puts a
// bound on the pixels it can hold; a header that claims more is refused
// before any pixel memory is taken.
#pragma once

#include <cstdint>
#include <span>

namespace orvane::pictures {

// False when the bytes are a BMP file (they start with "BM") whose pixel rows
// cannot all lie in the file; true for every other input.
bool BmpPixelsFitFile(std::span<const uint8_t> bytes);

// What a file read as TGA holds against what its header declares.
enum class TgaData {
  kFits,
  kShortHeader,  // fewer bytes than the 18 of a header
  // Fewer bytes after the header than the decoder reads before the pixels
  // (the image ID, the colour map) and than the pixels need, or can
  // possibly be coded in (run-length packets of up to 128 pixels, each
  // with its count byte).
  kShortPixels,
};

TgaData CheckTgaData(std::span<const uint8_t> bytes);

}  // namespace orvane::pictures
