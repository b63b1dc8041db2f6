// Checks made on a picture file before the decoder (stb_image 2.27, as the
// system ships it) reads it, for two things the decoder takes on trust:
//
// - JPEG: it reads each Huffman table of a DHT segment into arrays of 256
//   codes without looking at how many codes the table declares; a table
//   declaring more writes past them.
// - PNG: it grows its buffer to the length an IDAT chunk declares before it
//   finds that the file holds fewer bytes; a file of a few hundred bytes can
//   so ask for 2 GiB.
//
// Each check walks the file the way the decoder does and finds such a table
// or chunk first.
#pragma once

#include <cstdint>
#include <span>

namespace standin::tool {

// False when the bytes are a JPEG file with a Huffman table of more than 256
// codes at a place the decoder reads; true for every other input, JPEG or
// not, damaged or not (the decoder itself refuses what else is wrong).
bool JpegTablesFitDecoder(std::span<const uint8_t> bytes);

// False when the bytes are a PNG file with an IDAT chunk, before the IEND
// chunk, that declares more bytes than the file holds after its header; true
// for every other input.
bool PngChunksFitFile(std::span<const uint8_t> bytes);

}  // namespace standin::tool
