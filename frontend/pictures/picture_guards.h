// Checks made on a picture file before the decoder (stb_image 2.27, as the
// system ships it) reads it, for two things the decoder takes on trust:
//
// - JPEG: it reads each Huffman table of a DHT segment into arrays of 256
//   codes without looking at how many codes the table declares; a table
//   declaring more writes past them.
// - JPEG: it goes over every block a scan covers for each scan, whatever
//   the scan holds (the bits it lacks read as zeros), so a scan of ten
//   bytes costs a large picture as much as a whole one.
// - PNG: it grows its buffer to the length an IDAT chunk declares before it
//   finds that the file holds fewer bytes; a file of a few hundred bytes can
//   so ask for 2 GiB.
//
// - PNG: it inflates the image data into a buffer it doubles for as long as
//   the data goes on, so a few kilobytes that inflate to gigabytes take
//   that much memory before the decoder finds that the picture needs far
//   less; and a file cut short before its IEND chunk fails with an empty
//   reason.
//
// Each check walks the file the way the decoder does and finds such a table
// or chunk first.
#pragma once

#include <cstdint>
#include <span>

namespace orvane::pictures {

// False when the bytes are a JPEG file with a Huffman table of more than 256
// codes at a place the decoder reads; true for every other input, JPEG or
// not, damaged or not (the decoder itself refuses what else is wrong).
bool JpegTablesFitDecoder(std::span<const uint8_t> bytes);

// The most scans a JPEG file may have: the decoder's work is the blocks of
// the picture times its scans, about 0.1 s for each scan of 16000 x 16000
// grey pixels. libjpeg's own progressive scripts have 6 to 18 scans, other
// writers fewer; libjpeg-turbo refuses files past a scan limit too (500 for
// TurboJPEG's LIMITSCANS). At this limit a picture costs at most a few
// times what a plain one of its size does.
constexpr int kMaxJpegScans = 100;

// The number of scans the decoder reads in a JPEG file, up to where it
// stops (the end of the image or a segment it refuses); 0 for any input not
// a JPEG.
int JpegScanCount(std::span<const uint8_t> bytes);

// False when the bytes are a PNG file with an IDAT chunk, before the IEND
// chunk, that declares more bytes than the file holds after its header; true
// for every other input.
bool PngChunksFitFile(std::span<const uint8_t> bytes);

// What the image data of a PNG file holds against what its header declares.
enum class PngData {
  kFits,        // at most the declared size; also any input not a PNG
  kPastHeader,  // inflates to more than the header declares
  kDamaged,     // not an inflatable stream
  kNoEnd,       // the file ends before its IEND chunk
};

// Inflates the IDAT chunks, in order, with zlib into a small buffer that is
// reused, so memory stays that of the buffer whatever the data holds; stops
// as soon as the inflated bytes pass height x (1 + row bytes) of the header
// (each Adam7 pass's rows for an interlaced picture). The data is read in
// the form the decoder reads it: a zlib stream, or raw deflate data when a
// CgBI chunk (Apple's variant of the format) comes anywhere before IEND, as
// many times as it likes; the header is the first chunk after any CgBI
// chunks. A file whose header cannot be read is kFits: the decoder refuses
// it on its own.
PngData CheckPngData(std::span<const uint8_t> bytes);

}  // namespace orvane::pictures
