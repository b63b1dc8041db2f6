// The registration resource, byte for byte, both as built in code and as it
// sits in the shared library, and the library's exported symbols.
#include <elf.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "entry/pipl.h"

namespace {

using namespace std::string_literals;

// Typed from the property table: little-endian numbers, four-character codes
// in reverse, length-prefixed texts padded to four bytes.
const std::string kExpected =
    // format tag, reserved, property count
    "\x01\x00"
    "\x00\x00\x00\x00"
    "\x0c\x00\x00\x00"
    // kind: eFKT
    "P4ZK"
    "dnik"
    "\0\0\0\0"
    "\x04\0\0\0"
    "TKFe"
    // name: 39 characters, 40 bytes with the length byte
    "P4ZK"
    "eman"
    "\0\0\0\0"
    "\x28\0\0\0"
    "\x27"
    "$$$/Kestrel/VQEffect/Name/Orvane=Orvane"
    // catg: 53 characters, 54 bytes, two padding bytes
    "P4ZK"
    "gtac"
    "\0\0\0\0"
    "\x38\0\0\0"
    "\x35"
    "$$$/Kestrel/VQEffect/Category/Perspective=Perspective"
    "\0\0"
    // 8664: the entry point's name, NUL and padding to 12
    "P4ZK"
    "4668"
    "\0\0\0\0"
    "\x0c\0\0\0"
    "EffectMain\0\0"
    // ePVR 2
    "P4ZK"
    "RVPe"
    "\0\0\0\0"
    "\x04\0\0\0"
    "\x02\0\0\0"
    // eSVR 13
    "P4ZK"
    "RVSe"
    "\0\0\0\0"
    "\x04\0\0\0"
    "\x0d\0\0\0"
    // eVER 0x00200600
    "P4ZK"
    "REVe"
    "\0\0\0\0"
    "\x04\0\0\0"
    "\x00\x06\x20\x00"
    // eINF: length 2, then two padding bytes
    "P4ZK"
    "FNIe"
    "\0\0\0\0"
    "\x02\0\0\0"
    "\0\0"
    "\0\0"
    // eGLO 0x240
    "P4ZK"
    "OLGe"
    "\0\0\0\0"
    "\x04\0\0\0"
    "\x40\x02\0\0"
    // eGL2 0x4000
    "P4ZK"
    "2LGe"
    "\0\0\0\0"
    "\x04\0\0\0"
    "\0\x40\0\0"
    // eMNA: 11 characters, 12 bytes
    "P4ZK"
    "ANMe"
    "\0\0\0\0"
    "\x0c\0\0\0"
    "\x0b"
    "QRSX Orvane"
    // vqFL 0
    "P4ZK"
    "LFqv"
    "\0\0\0\0"
    "\x04\0\0\0"
    "\0\0\0\0"s;

// Keeps the full length, zero bytes included, so the comparison covers the whole resource and does
// not stop at the first NUL.
std::string Bytes(const PiplBytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(Pipl, BuiltBytesMatchTheLayout) {
  // A check on the typed text itself: 10 bytes of header, 12 properties with 16 bytes of fixed
  // fields each (192), and 152 bytes of padded data make 354. Adding or resizing a property
  // changes this number, and the property count in the header must follow if one is added.
  ASSERT_EQ(kExpected.size(), 354u);
  EXPECT_EQ(PIPL_RESOURCE_SIZE, kExpected.size());
  EXPECT_EQ(Bytes(kPiplResource), kExpected);
  EXPECT_EQ(PIPL_RESOURCE_ID, 16000u);
}

// ---- The library file ------------------------------------------------------

struct ElfFile {
  // The whole file stays in memory, because section offsets are resolved against it later.
  std::vector<char> bytes;
  Elf64_Ehdr header;
  std::vector<Elf64_Shdr> sections;
};

// Copies a T out of the file image, which avoids reading through a misaligned pointer. On failure
// the value is left unwritten.
template <typename T>
bool ReadAt(const std::vector<char>& bytes, uint64_t offset, T* value) {
  // The first test guarantees that the subtraction cannot wrap. For 100 bytes, offset 96 and an
  // 8-byte T, 4 is less than 8 and the read is refused.
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) {
    return false;
  }
  std::memcpy(value, bytes.data() + offset, sizeof(T));
  return true;
}

// Gives nullopt for anything but a readable 64-bit ELF file. A missing file ends up there too,
// since the stream yields no bytes and the header read fails.
std::optional<ElfFile> ReadElf(const char* path) {
  std::ifstream stream(path, std::ios::binary);
  ElfFile file;
  file.bytes.assign(std::istreambuf_iterator<char>(stream),
                    std::istreambuf_iterator<char>());
  // The order counts: the header fields may be looked at only after ReadAt has filled them. The
  // entry size must match because the loop below steps by sizeof(Elf64_Shdr).
  if (!ReadAt(file.bytes, 0, &file.header) ||
      std::memcmp(file.header.e_ident, ELFMAG, SELFMAG) != 0 ||
      file.header.e_ident[EI_CLASS] != ELFCLASS64 ||
      file.header.e_shentsize != sizeof(Elf64_Shdr)) {
    return std::nullopt;
  }
  for (uint16_t i = 0; i < file.header.e_shnum; ++i) {
    Elf64_Shdr section;
    if (!ReadAt(file.bytes, file.header.e_shoff + uint64_t{i} * sizeof(section),
                &section)) {
      return std::nullopt;
    }
    file.sections.push_back(section);
  }
  return file;
}

// Reads a NUL-terminated name from a string table section; the offset counts from the start of
// that table. The end of the file and the end of the section both stop the loop, so a missing
// terminator cannot run past either.
std::string CString(const ElfFile& file, const Elf64_Shdr& table,
                    uint64_t offset) {
  std::string text;
  for (uint64_t at = table.sh_offset + offset;
       at < file.bytes.size() && at < table.sh_offset + table.sh_size &&
       file.bytes[at] != '\0';
       ++at) {
    text.push_back(file.bytes[at]);
  }
  return text;
}

std::optional<std::string> SectionBytes(const ElfFile& file,
                                        std::string_view name) {
  // Section names live in a section of their own, whose index comes from the file, so it is
  // checked before use.
  if (file.header.e_shstrndx >= file.sections.size()) {
    return std::nullopt;
  }
  const Elf64_Shdr& names = file.sections[file.header.e_shstrndx];
  for (const Elf64_Shdr& section : file.sections) {
    // Once the offset is known to lie within the file, the size is compared with what remains,
    // which avoids an overflowing sum. A section that does not fit is passed over as if its name
    // had not matched.
    if (CString(file, names, section.sh_name) == name &&
        section.sh_offset <= file.bytes.size() &&
        section.sh_size <= file.bytes.size() - section.sh_offset) {
      return std::string(file.bytes.data() + section.sh_offset,
                         section.sh_size);
    }
  }
  return std::nullopt;
}

// Collects what the library offers to others. Imports are undefined here and local symbols are not
// visible outside, so both are left out; weak definitions count as exports.
std::set<std::string> DefinedDynamicSymbols(const ElfFile& file) {
  std::set<std::string> names;
  for (const Elf64_Shdr& section : file.sections) {
    if (section.sh_type != SHT_DYNSYM ||
        section.sh_link >= file.sections.size()) {
      continue;
    }
    // For a symbol table, sh_link is the index of the string table that holds its names.
    const Elf64_Shdr& strings = file.sections[section.sh_link];
    // Entry 0 of an ELF symbol table is reserved and empty, so reading starts at the second. With
    // 24-byte entries and a section of 72 bytes, offsets 24 and 48 are visited.
    for (uint64_t at = sizeof(Elf64_Sym);
         at + sizeof(Elf64_Sym) <= section.sh_size; at += sizeof(Elf64_Sym)) {
      Elf64_Sym symbol;
      if (!ReadAt(file.bytes, section.sh_offset + at, &symbol)) {
        break;
      }
      const unsigned binding = ELF64_ST_BIND(symbol.st_info);
      if (symbol.st_shndx != SHN_UNDEF &&
          (binding == STB_GLOBAL || binding == STB_WEAK)) {
        names.insert(CString(file, strings, symbol.st_name));
      }
    }
  }
  return names;
}

TEST(Library, CarriesTheResourceInItsPiplSection) {
  const std::optional<ElfFile> file = ReadElf(ORVANE_PLUGIN_PATH);
  // Must be an ASSERT, because the optional is dereferenced on the next line. The path is printed
  // to show which library could not be read.
  ASSERT_TRUE(file.has_value()) << ORVANE_PLUGIN_PATH;
  const std::optional<std::string> section = SectionBytes(*file, ".pipl");
  ASSERT_TRUE(section.has_value());
  // Equality includes the length, so stray bytes before or after the resource in the section would
  // fail too.
  EXPECT_EQ(*section, kExpected);
}

TEST(Library, ExportsOnlyEffectMain) {
  const std::optional<ElfFile> file = ReadElf(ORVANE_PLUGIN_PATH);
  ASSERT_TRUE(file.has_value()) << ORVANE_PLUGIN_PATH;
  // ElementsAre demands exactly this one name, so a helper that loses its hidden visibility makes
  // the test fail.
  EXPECT_THAT(DefinedDynamicSymbols(*file),
              ::testing::ElementsAre("EffectMain"));
}

}  // namespace
