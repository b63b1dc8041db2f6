// File names as the tool and the stand-in host hold them: UTF-8 text.
//
// std::filesystem::path reads a UTF-8 std::u8string as UTF-8 on every
// system, but a plain std::string in the system's narrow encoding: on Linux
// that is the same bytes, on Windows (libstdc++ of mingw-w64) the C library's
// single-byte code page, while path::string() there writes UTF-8. Paths made
// from text therefore go through PathFromUtf8, so that a name that is not
// ASCII reaches the file system as typed and comes back unchanged in
// messages.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace standin {

inline std::filesystem::path PathFromUtf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace standin
