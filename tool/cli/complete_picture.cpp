/*
 * Tells whether a picture file is complete by walking its structure, without decoding any pixels.
 * WhyIncomplete checks the file's length, reads it into memory and hands the bytes to the walker
 * for the expected format. The walker returns a Reading with either a gap in words or the size
 * from the header, which is then compared with the wanted size. An empty answer means that nothing
 * was found wanting. The byte readers do no range checks, so a walker has to test the length
 * before it calls them.
 */
#include "tool/cli/complete_picture.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include "frontend/pictures/image_io.h"  // kMaxImageFileBytes

namespace orvane::tool {
namespace {

using Bytes = std::span<const uint8_t>;

// What the file's structure says: empty gap when every byte it declares is
// there, and the size its header declares.
struct Reading {
  std::string gap;
  PictureSize size;
};

// The size is left at its default here; WhyIncomplete reads it only when gap is empty.
Reading Gap(std::string gap) { return {std::move(gap), {}}; }

// Needs four bytes from at on. They are widened to uint32_t before the shift, because a byte of
// 0x80 or more shifted by 24 would overflow a signed int.
uint32_t Big32(Bytes bytes, size_t at) {
  return (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) |
         (uint32_t{bytes[at + 2]} << 8) | uint32_t{bytes[at + 3]};
}

uint32_t Big16(Bytes bytes, size_t at) {
  return (uint32_t{bytes[at]} << 8) | uint32_t{bytes[at + 1]};
}

uint32_t Little16(Bytes bytes, size_t at) {
  return uint32_t{bytes[at]} | (uint32_t{bytes[at + 1]} << 8);
}

uint32_t Little32(Bytes bytes, size_t at) {
  return Little16(bytes, at) | (Little16(bytes, at + 2) << 16);
}

// The length is compared first, since std::equal would read past the end of a file shorter than
// the signature.
bool StartsWith(Bytes bytes, std::initializer_list<uint8_t> start) {
  return bytes.size() >= start.size() &&
         std::equal(start.begin(), start.end(), bytes.begin());
}

// Chunk types are compared as big-endian numbers: these are the ASCII letters IHDR and IEND.
constexpr uint32_t kIhdr = 0x49484452;
constexpr uint32_t kIend = 0x49454E44;

// The header chunk first, then chunk after chunk, each with its CRC, up to
// IEND at the very end.
Reading PngGaps(Bytes bytes) {
  if (!StartsWith(bytes, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) {
    return Gap("it is not a PNG file");
  }
  // The 33 bytes are the signature (8), the chunk's length and type (8), its data (13) and its CRC
  // (4). That puts the type at 12, the width at 16 and the height at 20.
  if (bytes.size() < 8 + 8 + 13 + 4 || Big32(bytes, 12) != kIhdr) {
    return Gap("the file ends inside its header chunk");
  }
  const PictureSize size{static_cast<int32_t>(Big32(bytes, 16)),
                         static_cast<int32_t>(Big32(bytes, 20))};
  size_t at = 8;
  // A chunk takes 12 bytes besides its data: length, type and CRC. at stays within the file, so
  // the subtraction cannot wrap; the header chunk with its 13 data bytes moves it from 8 to 33.
  while (bytes.size() - at >= 12) {
    const uint64_t length = Big32(bytes, at);
    if (length > bytes.size() - at - 12) {
      break;
    }
    // The CRC covers the chunk's type and data but not its length field, hence the start at at + 4
    // and the 4 extra bytes.
    const auto checked = static_cast<uInt>(4 + length);
    if (crc32(0, bytes.data() + at + 4, checked) !=
        Big32(bytes, at + 8 + static_cast<size_t>(length))) {
      return Gap("a chunk's CRC is wrong");
    }
    const bool end = Big32(bytes, at + 4) == kIend;
    at += 12 + static_cast<size_t>(length);
    if (end) {
      // The walk stops at the first IEND, and the file counts as complete only if it ends exactly
      // there.
      return {at == bytes.size() ? "" : "bytes follow its IEND chunk", size};
    }
  }
  return Gap("the file ends before its IEND chunk");
}

// The start-of-frame markers (baseline, progressive, ...): C0 to CF but for
// the Huffman (C4) and arithmetic coding (CC) tables and the reserved C8.
bool StartOfFrame(uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
         marker != 0xCC;
}

// Segment after segment up to the scan, the end-of-image marker last.
Reading JpegGaps(Bytes bytes) {
  if (!StartsWith(bytes, {0xFF, 0xD8})) {
    return Gap("it is not a JPEG file");
  }
  std::optional<PictureSize> size;
  size_t at = 2;
  for (;;) {
    if (bytes.size() - at < 4 || bytes[at] != 0xFF) {
      return Gap("the file ends inside its headers");
    }
    const uint8_t marker = bytes[at + 1];
    // The length counts its own two bytes but not the two of the marker. A value below 2 is
    // therefore impossible, and the next segment starts 2 + length further on.
    const size_t length = Big16(bytes, at + 2);
    if (length < 2 || length > bytes.size() - at - 2) {
      return Gap("the file ends inside its headers");
    }
    // The height stands at offset 5 and the width after it at 7. A length of at least 7 makes the
    // segment reach offset 8, the last byte read here.
    if (StartOfFrame(marker) && length >= 7) {
      size = PictureSize{static_cast<int32_t>(Big16(bytes, at + 7)),
                         static_cast<int32_t>(Big16(bytes, at + 5))};
    }
    at += 2 + length;
    if (marker == 0xDA) {  // start of scan: the coded data follows
      break;
    }
  }
  if (!size) {
    return Gap("it has no frame header");
  }
  // The coded data is not walked; the file's last two bytes must be the end-of-image marker. The
  // first test makes sure that they lie after the scan header and are not part of it.
  if (bytes.size() - at < 2 || bytes[bytes.size() - 2] != 0xFF ||
      bytes[bytes.size() - 1] != 0xD9) {
    return Gap("the file ends before its end-of-image marker");
  }
  return {"", *size};
}

// Every row the header declares, in the uncompressed forms the tool writes.
Reading BmpGaps(Bytes bytes) {
  // 34 bytes reach to the end of the compression field at 30, the last one read below.
  if (!StartsWith(bytes, {'B', 'M'}) || bytes.size() < 34) {
    return Gap("it is not a BMP file");
  }
  const uint64_t offset = Little32(bytes, 10);
  const auto width = static_cast<int32_t>(Little32(bytes, 18));
  const auto height = static_cast<int32_t>(Little32(bytes, 22));
  const uint64_t bits = Little16(bytes, 28);
  const uint32_t compression = Little32(bytes, 30);
  constexpr uint32_t kRgb = 0;
  constexpr uint32_t kBitFields = 3;
  if (width <= 0 || height == 0 ||
      (compression != kRgb && compression != kBitFields)) {
    return Gap("it is not a BMP file as the tool writes it");
  }
  // Rows run top-down when the height is negative.
  const int64_t rows = height < 0 ? -int64_t{height} : int64_t{height};
  // Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
  // words, so 12 bytes.
  const uint64_t stride = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
  if (offset + stride * static_cast<uint64_t>(rows) > bytes.size()) {
    return Gap("the file ends before its last row");
  }
  return {"", {width, static_cast<int32_t>(rows)}};
}

// Every pixel the header declares, raw or in run-length packets.
Reading TgaGaps(Bytes bytes) {
  constexpr size_t kHeader = 18;
  if (bytes.size() < kHeader) {
    return Gap("the file ends inside its header");
  }
  const uint8_t type = bytes[2];
  const PictureSize size{static_cast<int32_t>(Little16(bytes, 12)),
                         static_cast<int32_t>(Little16(bytes, 14))};
  const uint64_t pixels = uint64_t{Little16(bytes, 12)} * Little16(bytes, 14);
  // Bits are rounded up to whole bytes, so a 15-bit pixel takes 2.
  const uint64_t pixelBytes = (uint64_t{bytes[16]} + 7) / 8;
  const uint64_t palette = Little16(bytes, 5) * ((uint64_t{bytes[7]} + 7) / 8);
  // The pixels follow the header, an identification field whose length is in byte 0, and the
  // palette, which is counted only when byte 1 says there is one.
  uint64_t at = kHeader + bytes[0] + (bytes[1] != 0 ? palette : 0);
  const bool raw = type == 2 || type == 3;
  const bool packed = type == 10 || type == 11;
  if (!raw && !packed) {
    return Gap("it is not a TGA file as the tool writes it");
  }
  constexpr char kShort[] = "the file ends before its last pixel";
  if (raw) {
    // Bytes after the last pixel are accepted, so a file with a footer still counts as complete.
    return {at + pixels * pixelBytes > bytes.size() ? kShort : "", size};
  }
  for (uint64_t done = 0; done < pixels;) {
    if (at >= bytes.size()) {
      return Gap(kShort);
    }
    const uint8_t head = bytes[at++];
    // The low seven bits hold the pixel count less one, and the high bit marks a run, which stores
    // a single pixel. 0x82 stands for 3 pixels with one stored, 0x02 for 3 pixels with all three
    // stored.
    const uint64_t count = (head & 0x7Fu) + 1u;
    at += (head & 0x80u) != 0 ? pixelBytes : count * pixelBytes;
    done += count;
  }
  // The last packet can carry at past the end after the loop's own check, so it is tested once
  // more here.
  return {at > bytes.size() ? kShort : "", size};
}

Reading StructureGaps(Bytes bytes, pictures::PictureFormat format) {
  switch (format) {
    case pictures::PictureFormat::kPng:
      return PngGaps(bytes);
    case pictures::PictureFormat::kJpeg:
      return JpegGaps(bytes);
    case pictures::PictureFormat::kBmp:
      return BmpGaps(bytes);
    case pictures::PictureFormat::kTga:
      return TgaGaps(bytes);
  }
  // Reached only when format holds none of the enumerators above.
  return Gap("its format is unknown");
}

}  // namespace

std::string WhyIncomplete(const std::filesystem::path& file,
                          pictures::PictureFormat format,
                          std::optional<PictureSize> size) {
  std::error_code error;
  // The overload with an error_code reports a missing file through error instead of throwing.
  const uintmax_t length = std::filesystem::file_size(file, error);
  if (error) {
    return "it cannot be read: " + error.message();
  }
  if (length == 0) {
    return "it is empty";
  }
  // Tested before reading, because the whole file goes into one vector.
  if (length > pictures::kMaxImageFileBytes) {
    return "it is larger than a picture file may be";
  }
  std::ifstream in(file, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  if (!in.eof() && !in) {
    return "it cannot be read";
  }
  const Reading reading = StructureGaps(bytes, format);
  if (!reading.gap.empty()) {
    return reading.gap;
  }
  const PictureSize found = reading.size;
  // The size is compared only when the caller gave one, and after the structure, so a cut file is
  // reported as cut whatever its header says.
  if (size && (found.width != size->width || found.height != size->height)) {
    return "it is " + std::to_string(found.width) + " x " +
           std::to_string(found.height) + " pixels, not " +
           std::to_string(size->width) + " x " + std::to_string(size->height);
  }
  return "";
}

}  // namespace orvane::tool
