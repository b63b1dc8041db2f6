// Whether a file an earlier run left in place (--skip-existing) is a whole
// picture as this run would write it, or what a crash, a full disk or
// another program left there instead: an empty file, one cut short, one of
// another format or size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "frontend/pictures/picture_format.h"

namespace orvane::tool {

struct PictureSize {
  int32_t width = 0;
  int32_t height = 0;
};

// Empty when the file is complete: of the format asked for, holding every
// byte its own structure declares (PNG: the header chunk first, each chunk
// whole with its CRC right, IEND last; JPEG: its segments, a frame header,
// the end-of-image marker last; BMP and TGA: all the rows and pixels their
// header declares) and, when a size is given, declaring that size. The
// pixels are not decoded: that would cost about as much as the frame's
// rendering, for nothing a crash or a full disk leaves (a 1280 x 720 PNG of
// 220 kB: 28 ms decoded, about a millisecond checked). Otherwise what is wrong
// with it
// ("it is empty", "the file ends before its IEND chunk", "it is 4 x 4
// pixels, not 8 x 6"), for a message.
std::string WhyIncomplete(const std::filesystem::path& file,
                          pictures::PictureFormat format,
                          std::optional<PictureSize> size);

}  // namespace orvane::tool
