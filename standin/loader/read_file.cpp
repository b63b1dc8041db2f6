/*
 * Checks that a path names a regular file and reads it whole into memory under a size cap, turning
 * each failure it detects into a FormatError.
 */
#include <fstream>
#include <system_error>

#include "standin/loader/format_error.h"
#include "standin/loader/plugin_library.h"

namespace standin {

void CheckRegularFile(const std::filesystem::path& file) {
  std::error_code error;
  const auto status = std::filesystem::status(file, error);
  // Tested before error, since a missing file may set error too and would then get the vaguer
  // message.
  if (status.type() == std::filesystem::file_type::not_found) {
    throw FormatError("no such file");
  }
  if (error) {
    throw FormatError("cannot read: " + error.message());
  }
  if (status.type() != std::filesystem::file_type::regular) {
    throw FormatError("not a regular file");
  }
}

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& file,
                                   uint64_t maxSize) {
  CheckRegularFile(file);
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  if (error) {
    throw FormatError("cannot read: " + error.message());
  }
  // Checked before the buffer is allocated; a file of exactly maxSize bytes passes.
  if (size > maxSize) {
    throw FormatError("too large (" + std::to_string(size) + " bytes)");
  }
  std::ifstream stream(file, std::ios::binary);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  stream.read(reinterpret_cast<char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  // Catches a failed open and a file that shrank after being measured; an empty file passes.
  if (!stream || stream.gcount() != static_cast<std::streamsize>(size)) {
    throw FormatError("cannot read");
  }
  return bytes;
}

}  // namespace standin
