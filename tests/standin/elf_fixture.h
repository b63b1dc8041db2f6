// Small ELF files made in memory, and byte patches on copies of real ones.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace fixture {

using Bytes = std::vector<uint8_t>;

// Builds small ELF images and handles the files around them. Put stores a number little-endian
// into bytes that already exist, and at() throws when the position lies past the end. MakeElf
// appends the contents first and uses Put to fill in the header once the offsets are known.
// ReadAll, Find and WriteAll let a test copy a real file, locate bytes to change and store the
// result in a TempDir.
inline void Put(Bytes& bytes, size_t at, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) {
    bytes.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
  }
}

struct Section {
  std::string name;
  Bytes data;
  uint32_t type = 1;  // PROGBITS
};

// Header, the section bytes, the name table, then the section headers:
// section 0 is the null section, the name table comes last.
inline Bytes MakeElf(const std::vector<Section>& sections) {
  // The ELF64 header takes 64 bytes; fields not set below stay zero.
  Bytes file(64, 0);
  const uint8_t ident[] = {0x7F, 'E', 'L', 'F', 2, 1, 1};
  std::copy(std::begin(ident), std::end(ident), file.begin());
  Put(file, 16, 3, 2);   // shared object
  Put(file, 18, 62, 2);  // x86-64
  Put(file, 20, 1, 4);
  Put(file, 0x34, 64, 2);
  // Offset 0 must hold an empty name, because the null section's name field is 0.
  Bytes names(1, 0);
  std::vector<uint64_t> offsets, nameAt;
  for (const Section& s : sections) {
    // Taken before the append, so it is where the data starts: the first section lies at 64, and
    // after two bytes of data the next lies at 66.
    offsets.push_back(file.size());
    file.insert(file.end(), s.data.begin(), s.data.end());
    nameAt.push_back(names.size());
    names.insert(names.end(), s.name.begin(), s.name.end());
    names.push_back(0);
  }
  const uint64_t namesNameAt = names.size();
  const std::string table = ".shstrtab";
  names.insert(names.end(), table.begin(), table.end());
  names.push_back(0);
  const uint64_t namesAt = file.size();
  file.insert(file.end(), names.begin(), names.end());
  const uint64_t headersAt = file.size();
  const size_t count = sections.size() + 2;
  // The added bytes are zero, which already makes header 0 a valid null section.
  file.resize(file.size() + 64 * count, 0);
  auto header = [&](size_t index, uint64_t name, uint32_t type, uint64_t offset,
                    uint64_t size) {
    const size_t at = headersAt + 64 * index;
    Put(file, at, name, 4);
    Put(file, at + 4, type, 4);
    Put(file, at + 24, offset, 8);
    Put(file, at + 32, size, 8);
  };
  for (size_t i = 0; i < sections.size(); ++i) {
    header(i + 1, nameAt[i], sections[i].type, offsets[i],
           sections[i].data.size());
  }
  header(count - 1, namesNameAt, 3, namesAt, names.size());
  // The table's place is known only now that all the contents are laid out.
  Put(file, 0x28, headersAt, 8);
  Put(file, 0x3A, 64, 2);
  Put(file, 0x3C, count, 2);
  Put(file, 0x3E, count - 1, 2);
  return file;
}

inline Bytes ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::filesystem::path& file, const Bytes& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Where needle first occurs in haystack.
inline std::optional<size_t> Find(const Bytes& haystack, const Bytes& needle,
                                  size_t from = 0) {
  // Starting exactly at the end is allowed; beyond it the iterator below would be invalid.
  if (from > haystack.size()) {
    return std::nullopt;
  }
  const auto it = std::search(haystack.begin() + static_cast<long>(from),
                              haystack.end(), needle.begin(), needle.end());
  if (it == haystack.end()) {
    return std::nullopt;
  }
  // Counted from the start of haystack, not from the given starting point.
  return static_cast<size_t>(it - haystack.begin());
}

inline Bytes Text(std::string_view text, bool terminated) {
  Bytes bytes(text.begin(), text.end());
  if (terminated) {
    bytes.push_back(0);
  }
  return bytes;
}

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
 public:
  TempDir() {
    const auto base = std::filesystem::temp_directory_path();
    for (int i = 0;; ++i) {
      path_ = base / ("orvane-test-" + std::to_string(::getpid()) + "-" +
                      std::to_string(i));
      // False means the folder already exists, so the next number is tried; other errors throw.
      if (std::filesystem::create_directory(path_)) {
        break;
      }
    }
  }
  ~TempDir() {
    std::error_code ignored;
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would remove the same folder a second time.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace fixture
