/*
 * Finds one section by name and returns a copy of its bytes. FindElfSection checks the file's
 * identity, reads where the section headers are, fetches the name table and then compares the name
 * of each section. The identity check has to come first, because it establishes that the 64 header
 * bytes read next exist. Damaged structure ends in FormatError, while a file without section
 * headers or without a match gives nullopt.
 */
#include "standin/loader/elf_section.h"

#include "standin/loader/byte_reader.h"

namespace standin {
namespace {

constexpr uint8_t kClass64 = 2;
constexpr uint8_t kLittleEndian = 1;
constexpr uint64_t kHeaderSize = 64;
constexpr uint64_t kSectionHeaderSize = 64;
constexpr uint16_t kExtendedIndex = 0xFFFF;  // the real value is in section 0
constexpr uint32_t kNoBits = 8;              // a section with no file bytes
// Keeps table sizes far from overflow: 2^20 headers of less than 2^16 bytes each stay below 2^36.
constexpr uint64_t kMaxSections = 1 << 20;

struct SectionHeader {
  uint32_t name;
  uint32_t type;
  uint64_t offset;
  uint64_t size;
  uint32_t link;
};

// Where the section headers lie. An offset of 0 means there are none, and the other fields are
// then unchecked.
struct SectionTable {
  uint64_t offset;
  uint64_t entrySize;
  uint64_t count;
  uint64_t namesIndex;
};

SectionHeader ReadSection(const ByteReader& file, const SectionTable& table,
                          uint64_t index) {
  // index < count <= kMaxSections and entrySize < 2^16: no overflow here,
  // and the whole header lies inside the file before any field is read.
  if (!file.Holds(table.offset, (index + 1) * table.entrySize)) {
    throw FormatError("ELF section headers lie outside the file");
  }
  // Steps by the file's own entry size, which may exceed the 64 bytes known here; extra bytes are
  // skipped.
  const uint64_t at = table.offset + index * table.entrySize;
  return {file.Read<uint32_t>(at), file.Read<uint32_t>(at + 4),
          file.Read<uint64_t>(at + 24), file.Read<uint64_t>(at + 32),
          file.Read<uint32_t>(at + 40)};
}

void CheckIdentity(const ByteReader& file) {
  if (file.size() < kHeaderSize || !HasElfMagic(file.Bytes(0, 4))) {
    throw FormatError("not an ELF file");
  }
  if (file.Read<uint8_t>(4) != kClass64) {
    throw FormatError("not a 64-bit ELF file");
  }
  if (file.Read<uint8_t>(5) != kLittleEndian) {
    throw FormatError("not a little-endian ELF file");
  }
}

SectionTable ReadSectionTable(const ByteReader& file) {
  SectionTable table{file.Read<uint64_t>(0x28), file.Read<uint16_t>(0x3A),
                     file.Read<uint16_t>(0x3C), file.Read<uint16_t>(0x3E)};
  if (table.offset == 0) {
    return table;  // no sections at all
  }
  if (table.entrySize < kSectionHeaderSize) {
    throw FormatError("ELF section headers are too small");
  }
  // Values too large for their 16-bit header fields are kept in section 0: the count in its size,
  // the name table index in its link. The count is set to 1 so that section 0 can be read first,
  // and stays 1 if its size is 0 too. A count field of 0 with a size of 70000 means 70000
  // sections.
  if (table.count == 0 || table.namesIndex == kExtendedIndex) {
    table.count = 1;  // section 0 holds the real values
    const SectionHeader first = ReadSection(file, table, 0);
    table.count = first.size == 0 ? table.count : first.size;
    if (table.namesIndex == kExtendedIndex) {
      table.namesIndex = first.link;
    }
  }
  // The limit is tested first, because a 64-bit count from section 0 could make the product wrap
  // and pass the range test.
  if (table.count > kMaxSections ||
      !file.Holds(table.offset, table.count * table.entrySize)) {
    throw FormatError("ELF section headers lie outside the file");
  }
  if (table.namesIndex >= table.count) {
    throw FormatError("ELF section name table index is out of range");
  }
  return table;
}

std::span<const uint8_t> SectionBytes(const ByteReader& file,
                                      const SectionHeader& section) {
  // Returns before the range check, as such a section's size describes no bytes in the file.
  if (section.type == kNoBits) {
    return {};
  }
  if (!file.Holds(section.offset, section.size)) {
    throw FormatError("ELF section lies outside the file");
  }
  return file.Bytes(section.offset, section.size);
}

bool NameIs(std::span<const uint8_t> names, uint32_t at,
            std::string_view wanted) {
  if (at >= names.size()) {
    throw FormatError("ELF section name lies outside the name table");
  }
  const auto rest = names.subspan(at);
  // The name must end exactly where wanted does. Against a stored ".text", wanted ".tex" finds 't'
  // instead of the zero byte and fails. The size test comes first, so the terminator is never
  // looked up beyond the table.
  if (rest.size() <= wanted.size() || rest[wanted.size()] != 0) {
    return false;
  }
  for (size_t i = 0; i < wanted.size(); ++i) {
    if (rest[i] != static_cast<uint8_t>(wanted[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool HasElfMagic(std::span<const uint8_t> file) {
  return file.size() >= 4 && file[0] == 0x7F && file[1] == 'E' &&
         file[2] == 'L' && file[3] == 'F';
}

std::optional<std::vector<uint8_t>> FindElfSection(
    std::span<const uint8_t> bytes, std::string_view name) {
  const ByteReader file(bytes, "ELF file");
  CheckIdentity(file);
  const SectionTable table = ReadSectionTable(file);
  if (table.offset == 0) {
    return std::nullopt;
  }
  const auto names =
      SectionBytes(file, ReadSection(file, table, table.namesIndex));
  std::optional<std::vector<uint8_t>> found;
  for (uint64_t i = 0; i < table.count; ++i) {
    const SectionHeader section = ReadSection(file, table, i);
    if (!NameIs(names, section.name, name)) {
      continue;
    }
    // The scan goes on after a match so that a second section of the same name is refused instead
    // of silently ignored.
    if (found) {
      throw FormatError("ELF file has more than one section " +
                        std::string(name));
    }
    if (section.type == kNoBits) {
      throw FormatError("ELF section " + std::string(name) + " holds no bytes");
    }
    const auto data = SectionBytes(file, section);
    found.emplace(data.begin(), data.end());
  }
  return found;
}

}  // namespace standin
