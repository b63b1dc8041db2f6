// The input pictures the tool tests make, with an encoder of their own
// rather than the tool's: it writes kinds the tool never writes (grey with
// alpha), and an input does not pass through the code under test before
// the tool reads it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace tool_test {

// Pixels row after row, channels each: 1 grey, 2 grey and alpha, 3 RGB,
// 4 RGBA. False when the file could not be written.
bool WritePngFile(const std::filesystem::path& file, int width, int height,
                  int channels, std::span<const uint8_t> pixels);

// The same as a JPEG file (1 or 3 channels) of the quality given (1 to 100).
bool WriteJpegFile(const std::filesystem::path& file, int width, int height,
                   int channels, std::span<const uint8_t> pixels, int quality);

}  // namespace tool_test
