// A check that the JPEG decoder can hold the Huffman tables of a file.
//
// The decoder (stb_image 2.27, as the system ships it) reads each Huffman
// table of a DHT segment into arrays of 256 codes without looking at how
// many codes the table declares: a table declaring more writes past them.
// The check walks the file's markers the way the decoder does and finds any
// such table first.
#pragma once

#include <cstdint>
#include <span>

namespace standin::tool {

// False when the bytes are a JPEG file with a Huffman table of more than 256
// codes at a place the decoder reads; true for every other input, JPEG or
// not, damaged or not (the decoder itself refuses what else is wrong).
bool JpegTablesFitDecoder(std::span<const uint8_t> bytes);

}  // namespace standin::tool
