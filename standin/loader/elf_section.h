// Finds a named section in the bytes of a 64-bit little-endian ELF file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace standin {

bool HasElfMagic(std::span<const uint8_t> file);

// The section's bytes, or nullopt when the file has no such section. Throws
// FormatError when the file is not such an ELF file or its headers point
// outside it.
std::optional<std::vector<uint8_t>> FindElfSection(
    std::span<const uint8_t> bytes, std::string_view name);

}  // namespace standin
