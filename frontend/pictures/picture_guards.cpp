#include "frontend/pictures/picture_guards.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <optional>

namespace orvane::pictures {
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

namespace {

// What the decoder meets on its way through a JPEG file, up to where it
// stops: the end of the image, or a segment it refuses.
struct JpegWalk {
  bool tablesFit = true;  // no Huffman table of more than 256 codes
  int scans = 0;          // the scans it decodes
};

JpegWalk WalkJpeg(std::span<const uint8_t> bytes) {
  JpegWalk walk;
  Reader r(bytes);
  if (r.Marker() != kStartOfImage) {
    return walk;  // not a JPEG file
  }
  const auto stopsAt = [&walk](Segment read) {
    walk.tablesFit = read != Segment::kTooManyCodes;
    return walk;
  };
  // Up to the frame header; padding between segments is skipped.
  int marker = r.Marker();
  while (!IsFrame(marker)) {
    const Segment read = OtherSegment(r, marker);
    if (read != Segment::kRead) {
      return stopsAt(read);
    }
    marker = r.Marker();
    while (marker == kNoMarker) {
      if (r.AtEnd()) {
        return walk;
      }
      marker = r.Marker();
    }
  }
  const int frameLength = r.Word();
  if (frameLength < 11) {
    return walk;
  }
  r.Skip(frameLength - 2);
  // Scans and the segments between them, up to the end of the image.
  marker = r.Marker();
  while (marker != kEndOfImage) {
    if (marker == kStartOfScan) {
      const int scanLength = r.Word();
      if (scanLength < 2) {
        return walk;
      }
      ++walk.scans;
      r.Skip(scanLength - 2);
      marker = r.MarkerAfterScan();
      continue;
    }
    if (marker == kNumberOfLines) {
      r.Skip(4);
    } else {
      const Segment read = OtherSegment(r, marker);
      if (read != Segment::kRead) {
        return stopsAt(read);
      }
    }
    marker = r.Marker();
  }
  return walk;
}

}  // namespace

bool JpegTablesFitDecoder(std::span<const uint8_t> bytes) {
  return WalkJpeg(bytes).tablesFit;
}

int JpegScanCount(std::span<const uint8_t> bytes) {
  return WalkJpeg(bytes).scans;
}

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P',  'N',  'G',
                                      0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint32_t kImageHeader = 0x49484452;  // "IHDR"
constexpr uint32_t kAppleHeader = 0x43674249;  // "CgBI": raw deflate data
constexpr uint32_t kImageData = 0x49444154;    // "IDAT"
constexpr uint32_t kImageEnd = 0x49454E44;     // "IEND"

bool IsPng(std::span<const uint8_t> bytes) {
  return bytes.size() >= sizeof kPngSignature &&
         std::equal(std::begin(kPngSignature), std::end(kPngSignature),
                    bytes.begin());
}

uint32_t Word(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) << 24 |
         static_cast<uint32_t>(bytes[at + 1]) << 16 |
         static_cast<uint32_t>(bytes[at + 2]) << 8 |
         static_cast<uint32_t>(bytes[at + 3]);
}

struct Chunk {
  uint32_t type = 0;
  std::span<const uint8_t> data;
};

// The chunks as the decoder reads them: length, type, the data, a check
// word; it reads the data of every chunk it accepts in full, so the next
// chunk follows. Ends at IEND, or where the file holds no whole chunk.
class Chunks {
 public:
  explicit Chunks(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  // False at the end; *declaredPastEnd tells a chunk whose length passes
  // the end of the file (its type in chunk.type).
  bool Next(Chunk& chunk, bool& declaredPastEnd) {
    declaredPastEnd = false;
    if (bytes_.size() - at_ < 8) {
      return false;
    }
    const uint32_t length = Word(bytes_, at_);
    chunk.type = Word(bytes_, at_ + 4);
    const size_t left = bytes_.size() - at_ - 8;
    if (length > left) {
      declaredPastEnd = true;
      return false;
    }
    if (left - length < 4) {
      return false;  // no check word: the decoder stops here
    }
    chunk.data = bytes_.subspan(at_ + 8, length);
    at_ += 8 + static_cast<size_t>(length) + 4;
    return true;
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_ = sizeof kPngSignature;
};

// The bytes the image data inflates to for the picture the header
// declares: each row (each row of each Adam7 pass) with its filter byte.
std::optional<uint64_t> DeclaredDataSize(std::span<const uint8_t> header) {
  if (header.size() != 13) {
    return std::nullopt;
  }
  const uint64_t width = Word(header, 0);
  const uint64_t height = Word(header, 4);
  const unsigned depth = header[8];
  const unsigned colour = header[9];
  const unsigned interlace = header[12];
  static constexpr std::array<int, 7> kChannels = {1, 0, 3, 1, 2, 0, 4};
  if (colour >= kChannels.size() || kChannels[colour] == 0 || depth == 0 ||
      depth > 16 || interlace > 1) {
    return std::nullopt;
  }
  const uint64_t bits = depth * static_cast<unsigned>(kChannels[colour]);
  const auto rows = [&](uint64_t w, uint64_t h) -> uint64_t {
    return w == 0 || h == 0 ? 0 : h * (1 + (w * bits + 7) / 8);
  };
  if (interlace == 0) {
    return rows(width, height);
  }
  // Adam7: each pass's first column and row and its steps.
  static constexpr int kPasses[7][4] = {
      {0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
      {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  uint64_t total = 0;
  for (const auto& [x0, y0, dx, dy] : kPasses) {
    const uint64_t w = width > uint64_t(x0) ? (width - x0 + dx - 1) / dx : 0;
    const uint64_t h = height > uint64_t(y0) ? (height - y0 + dy - 1) / dy : 0;
    total += rows(w, h);
  }
  return total;
}

// Inflates chunk after chunk, counting what comes out.
class Inflation {
 public:
  // raw: deflate data without the zlib header and check word.
  Inflation(uint64_t limit, bool raw) : limit_(limit) {
    constexpr int kWindowBits = 15;
    ok_ = inflateInit2(&stream_, raw ? -kWindowBits : kWindowBits) == Z_OK;
  }
  ~Inflation() {
    if (ok_) {
      inflateEnd(&stream_);
    }
  }
  Inflation(const Inflation&) = delete;
  Inflation& operator=(const Inflation&) = delete;

  // kFits while the data may go on.
  PngData Feed(std::span<const uint8_t> data) {
    if (!ok_) {
      return PngData::kDamaged;
    }
    if (ended_) {
      return PngData::kFits;  // the decoder ignores what follows the stream
    }
    stream_.next_in = const_cast<Bytef*>(data.data());
    stream_.avail_in = static_cast<uInt>(data.size());
    while (stream_.avail_in > 0) {
      stream_.next_out = out_.data();
      stream_.avail_out = static_cast<uInt>(out_.size());
      const int result = inflate(&stream_, Z_NO_FLUSH);
      produced_ += out_.size() - stream_.avail_out;
      if (produced_ > limit_) {
        return PngData::kPastHeader;
      }
      if (result == Z_STREAM_END) {
        ended_ = true;
        return PngData::kFits;
      }
      if (result != Z_OK && result != Z_BUF_ERROR) {
        return PngData::kDamaged;
      }
      if (result == Z_BUF_ERROR && stream_.avail_out != 0) {
        break;  // wants more input
      }
    }
    return PngData::kFits;
  }

 private:
  uint64_t limit_;
  uint64_t produced_ = 0;
  z_stream stream_{};
  bool ok_ = false;
  bool ended_ = false;
  std::array<Bytef, 1 << 16> out_{};
};

// What the decoder takes from the chunks before it inflates the image
// data, which it does on reaching IEND: the header, which must be the first
// chunk but for CgBI chunks (any number of them), and the form of the data,
// raw deflate once a CgBI chunk has come anywhere before IEND.
struct PngLayout {
  std::optional<std::span<const uint8_t>> header;
  bool raw = false;
};

PngLayout ReadLayout(std::span<const uint8_t> bytes) {
  PngLayout layout;
  Chunks chunks(bytes);
  Chunk chunk;
  bool pastEnd = false;
  bool first = true;
  while (chunks.Next(chunk, pastEnd) && chunk.type != kImageEnd) {
    if (chunk.type == kAppleHeader) {
      layout.raw = true;
    } else if (first) {
      first = false;
      if (chunk.type != kImageHeader) {
        return {};
      }
      layout.header = chunk.data;
    }
  }
  return layout;
}

}  // namespace

bool PngChunksFitFile(std::span<const uint8_t> bytes) {
  if (!IsPng(bytes)) {
    return true;
  }
  Chunks chunks(bytes);
  Chunk chunk;
  bool pastEnd = false;
  while (chunks.Next(chunk, pastEnd)) {
    if (chunk.type == kImageEnd) {
      return true;
    }
  }
  return !(pastEnd && chunk.type == kImageData);
}

PngData CheckPngData(std::span<const uint8_t> bytes) {
  if (!IsPng(bytes)) {
    return PngData::kFits;
  }
  const PngLayout layout = ReadLayout(bytes);
  if (!layout.header) {
    return PngData::kFits;  // the decoder wants IHDR before any other chunk
  }
  const std::optional<uint64_t> declared = DeclaredDataSize(*layout.header);
  if (!declared) {
    return PngData::kFits;
  }
  Inflation inflation(*declared, layout.raw);
  Chunks chunks(bytes);
  Chunk chunk;
  bool pastEnd = false;
  while (chunks.Next(chunk, pastEnd)) {
    if (chunk.type == kImageEnd) {
      return PngData::kFits;
    }
    if (chunk.type == kImageData) {
      const PngData data = inflation.Feed(chunk.data);
      if (data != PngData::kFits) {
        return data;
      }
    }
  }
  return PngData::kNoEnd;
}

}  // namespace orvane::pictures
