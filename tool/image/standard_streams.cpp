/*
 * Moves picture bytes between the command line and the process's standard streams. A name other
 * than "-" goes straight to the file loader; for "-" the stream is put in binary mode, read in
 * blocks until a short read, and decoded under the same limits. Output is written in one call and
 * flushed, and both must succeed.
 */
#include "tool/image/standard_streams.h"

#include <cstddef>
#include <cstdio>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "frontend/pictures/image_io.h"
#include "standin/loader/utf8_path.h"

namespace orvane::tool {
namespace {

constexpr char kInputName[] = "standard input";

void MakeBinary([[maybe_unused]] std::FILE* stream) {
#ifdef _WIN32
  _setmode(_fileno(stream), _O_BINARY);
#endif
}

}  // namespace

standin::Image ReadInputPicture(const std::string& name,
                                const pictures::ImageLimits& limits) {
  if (name != kStandardStream) {
    return pictures::LoadImage(standin::PathFromUtf8(name), limits);
  }
  MakeBinary(stdin);
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> block(uint64_t{1} << 16);
  for (;;) {
    const size_t read = std::fread(block.data(), 1, block.size(), stdin);
    // Tested before the block is appended, so the buffer never grows past the limit.
    if (bytes.size() + read > pictures::kMaxImageFileBytes) {
      throw pictures::ImageError(std::string(kInputName) + ": more than " +
                                 std::to_string(pictures::kMaxImageFileBytes) +
                                 " bytes, the most a picture file may hold");
    }
    bytes.insert(bytes.end(), block.begin(),
                 block.begin() + static_cast<ptrdiff_t>(read));
    // A short count means end of input or an error; ferror tells them apart after the loop.
    if (read < block.size()) {
      break;
    }
  }
  if (std::ferror(stdin) != 0) {
    throw pictures::ImageError(std::string(kInputName) + ": could not be read");
  }
  return pictures::DecodeImage(bytes, kInputName, limits);
}

bool WriteStandardOutput(std::span<const uint8_t> bytes) {
  MakeBinary(stdout);
  return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() &&
         std::fflush(stdout) == 0;
}

}  // namespace orvane::tool
