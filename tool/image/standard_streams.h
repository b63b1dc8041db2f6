// Pictures through the process's standard input and output: `orvane render
// -` reads one picture from standard input, `-o -` writes PNG to standard
// output.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "frontend/pictures/image_io.h"
#include "standin/session/image.h"

namespace orvane::tool {

// The name that stands for standard input or output on the command line.
constexpr char kStandardStream[] = "-";

// The picture a command line names: standard input for "-" (read whole, up
// to the size limit of a picture file, in binary), else the file. Throws
// ImageError naming "standard input" or the file.
standin::Image ReadInputPicture(const std::string& name,
                                const pictures::ImageLimits& limits = {});

// Bytes as they are to standard output (binary on every system); false when
// they could not all be written.
bool WriteStandardOutput(std::span<const uint8_t> bytes);

}  // namespace orvane::tool
