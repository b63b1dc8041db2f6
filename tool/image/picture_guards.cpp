#include "tool/image/picture_guards.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace standin::tool {
namespace {

constexpr int kNoMarker = 0xFF;  // what the decoder answers for "no marker"
constexpr int kStartOfImage = 0xD8;
constexpr int kEndOfImage = 0xD9;
constexpr int kStartOfScan = 0xDA;
constexpr int kNumberOfLines = 0xDC;
constexpr int kRestartInterval = 0xDD;
constexpr int kQuantisationTables = 0xDB;
constexpr int kHuffmanTables = 0xC4;
constexpr int kComment = 0xFE;
constexpr int kMaxCodes = 256;

bool IsFrame(int m) { return m == 0xC0 || m == 0xC1 || m == 0xC2; }
bool IsRestart(int m) { return m >= 0xD0 && m <= 0xD7; }
bool IsApplication(int m) { return m >= 0xE0 && m <= 0xEF; }

// Reads as the decoder does: past the end every byte is 0.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  bool AtEnd() const { return position_ >= bytes_.size(); }

  int Byte() {
    if (AtEnd()) {
      return 0;
    }
    return bytes_[position_++];
  }

  int Word() {
    const int high = Byte();
    return high << 8 | Byte();
  }

  void Skip(int count) {
    if (count < 0 || static_cast<size_t>(count) >= bytes_.size() - position_) {
      position_ = bytes_.size();
      return;
    }
    position_ += static_cast<size_t>(count);
  }

  // A marker: 0xFF, any fill bytes 0xFF, then the code; kNoMarker when the
  // next byte is not 0xFF.
  int Marker() {
    if (Byte() != 0xFF) {
      return kNoMarker;
    }
    int code = 0xFF;
    while (code == 0xFF) {
      code = AtEnd() ? 0 : Byte();
    }
    return code;
  }

  // Past a scan's coded data: stuffed bytes (0xFF 0x00) and restart markers
  // belong to the data; the first other marker ends it.
  int MarkerAfterScan() {
    while (!AtEnd()) {
      if (Byte() != 0xFF) {
        continue;
      }
      int code = 0xFF;
      while (code == 0xFF && !AtEnd()) {
        code = Byte();
      }
      if (code != 0 && code != 0xFF && !IsRestart(code)) {
        return code;
      }
    }
    return kNoMarker;
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t position_ = 0;
};

enum class Segment { kRead, kStops, kTooManyCodes };

// A DHT segment: tables of a class-and-index byte, 16 code counts and the
// codes, as long as the segment's length lasts.
Segment HuffmanTables(Reader& r) {
  int left = r.Word() - 2;
  while (left > 0) {
    const int which = r.Byte();
    if ((which >> 4) > 1 || (which & 15) > 3) {
      return Segment::kStops;
    }
    int codes = 0;
    for (int i = 0; i < 16; ++i) {
      codes += r.Byte();
    }
    if (codes > kMaxCodes) {
      return Segment::kTooManyCodes;
    }
    r.Skip(codes);
    left -= 17 + codes;
  }
  return left == 0 ? Segment::kRead : Segment::kStops;
}

Segment QuantisationTables(Reader& r) {
  int left = r.Word() - 2;
  while (left > 0) {
    const int which = r.Byte();
    const int precision = which >> 4;
    if (precision > 1 || (which & 15) > 3) {
      return Segment::kStops;
    }
    r.Skip(precision != 0 ? 128 : 64);
    left -= precision != 0 ? 129 : 65;
  }
  return left == 0 ? Segment::kRead : Segment::kStops;
}

// The segments the decoder reads outside frame and scan headers.
Segment OtherSegment(Reader& r, int marker) {
  if (marker == kHuffmanTables) {
    return HuffmanTables(r);
  }
  if (marker == kQuantisationTables) {
    return QuantisationTables(r);
  }
  if (marker == kRestartInterval) {
    if (r.Word() != 4) {
      return Segment::kStops;
    }
    r.Skip(2);
    return Segment::kRead;
  }
  if (IsApplication(marker) || marker == kComment) {
    const int length = r.Word();
    if (length < 2) {
      return Segment::kStops;
    }
    r.Skip(length - 2);
    return Segment::kRead;
  }
  return Segment::kStops;  // the decoder refuses any other marker here
}

}  // namespace

bool JpegTablesFitDecoder(std::span<const uint8_t> bytes) {
  Reader r(bytes);
  if (r.Marker() != kStartOfImage) {
    return true;  // not a JPEG file
  }
  // Up to the frame header; padding between segments is skipped.
  int marker = r.Marker();
  while (!IsFrame(marker)) {
    const Segment read = OtherSegment(r, marker);
    if (read != Segment::kRead) {
      return read != Segment::kTooManyCodes;
    }
    marker = r.Marker();
    while (marker == kNoMarker) {
      if (r.AtEnd()) {
        return true;
      }
      marker = r.Marker();
    }
  }
  const int frameLength = r.Word();
  if (frameLength < 11) {
    return true;
  }
  r.Skip(frameLength - 2);
  // Scans and the segments between them, up to the end of the image.
  marker = r.Marker();
  while (marker != kEndOfImage) {
    if (marker == kStartOfScan) {
      const int scanLength = r.Word();
      if (scanLength < 2) {
        return true;
      }
      r.Skip(scanLength - 2);
      marker = r.MarkerAfterScan();
      continue;
    }
    if (marker == kNumberOfLines) {
      r.Skip(4);
    } else {
      const Segment read = OtherSegment(r, marker);
      if (read != Segment::kRead) {
        return read != Segment::kTooManyCodes;
      }
    }
    marker = r.Marker();
  }
  return true;
}

bool PngChunksFitFile(std::span<const uint8_t> bytes) {
  constexpr uint8_t kSignature[8] = {0x89, 'P',  'N',  'G',
                                     0x0D, 0x0A, 0x1A, 0x0A};
  if (bytes.size() < sizeof kSignature ||
      !std::equal(std::begin(kSignature), std::end(kSignature),
                  bytes.begin())) {
    return true;  // not a PNG file
  }
  const auto word = [&](size_t at) {
    return static_cast<uint32_t>(bytes[at]) << 24 |
           static_cast<uint32_t>(bytes[at + 1]) << 16 |
           static_cast<uint32_t>(bytes[at + 2]) << 8 |
           static_cast<uint32_t>(bytes[at + 3]);
  };
  constexpr uint32_t kImageData = 0x49444154;  // "IDAT"
  constexpr uint32_t kImageEnd = 0x49454E44;   // "IEND"
  // Each chunk: length, type, the data, a check word. The decoder reads the
  // data of every chunk it accepts in full, so the next chunk follows.
  size_t at = sizeof kSignature;
  while (bytes.size() - at >= 8) {
    const uint32_t length = word(at);
    const uint32_t type = word(at + 4);
    const size_t left = bytes.size() - at - 8;
    if (type == kImageEnd) {
      return true;
    }
    if (length > left) {
      return type != kImageData;
    }
    if (left - length < 4) {
      return true;  // no check word: the decoder stops here
    }
    at += 8 + static_cast<size_t>(length) + 4;
  }
  return true;
}

}  // namespace standin::tool
