// Little-endian reads from a byte range, every one bounds-checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "standin/loader/format_error.h"

namespace standin {

class ByteReader {
 public:
  // Keeps a view, not a copy: the bytes must outlive the reader.
  ByteReader(std::span<const uint8_t> bytes, std::string what)
      : bytes_(bytes), what_(std::move(what)) {}

  // True when [offset, offset + count) lies inside the bytes.
  bool Holds(uint64_t offset, uint64_t count) const {
    // Subtracting after the first test cannot wrap, while offset + count could. With 10 bytes,
    // offset 8 and count 3 fail because 3 > 2; offset 10 with count 0 holds.
    return offset <= bytes_.size() && count <= bytes_.size() - offset;
  }

  std::span<const uint8_t> Bytes(uint64_t offset, uint64_t count) const {
    Require(offset, count);
    return bytes_.subspan(static_cast<size_t>(offset),
                          static_cast<size_t>(count));
  }

  template <typename T>
  T Read(uint64_t offset) const {
    Require(offset, sizeof(T));
    T value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) {
      // The byte is widened to T before the shift, since a plain int could not be shifted by the
      // 56 bits an eight-byte value needs. Bytes 34 12 (hex) read as uint16_t give 0x1234.
      value = static_cast<T>(
          value |
          static_cast<T>(static_cast<T>(bytes_[offset + i]) << (8 * i)));
    }
    return value;
  }

  size_t size() const { return bytes_.size(); }

 private:
  void Require(uint64_t offset, uint64_t count) const {
    if (!Holds(offset, count)) {
      throw FormatError(what_ + " ends at byte " +
                        std::to_string(bytes_.size()) + ", before byte " +
                        std::to_string(offset) + " + " + std::to_string(count));
    }
  }

  std::span<const uint8_t> bytes_;
  std::string what_;
};

}  // namespace standin
