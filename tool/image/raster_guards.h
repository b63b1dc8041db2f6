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

namespace standin::tool {

// False when the bytes are a BMP file (they start with "BM") whose pixel rows
// cannot all lie in the file; true for every other input.
bool BmpPixelsFitFile(std::span<const uint8_t> bytes);

// False when the bytes, read as a TGA header, declare more pixels than the
// file could hold even at the best run-length coding; true for every other
// input.
bool TgaPixelsFitFile(std::span<const uint8_t> bytes);

}  // namespace standin::tool
