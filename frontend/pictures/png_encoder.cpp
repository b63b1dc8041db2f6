#include "frontend/pictures/png_encoder.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <span>

#include "frontend/rgba.h"
#include "standin/threads/parallel_for.h"
#include "standin/threads/processors.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define ORVANE_PNG_SSE2 1
#endif

namespace orvane::pictures {
namespace {

constexpr size_t kChannels = 4;  // RGBA

// PNG's filter types.
enum Filter : uint8_t {
  kNone = 0,
  kSub = 1,
  kUp = 2,
  kAverage = 3,
  kPaeth = 4,
};

// The rows are deflated in bands of about this many bytes, side by side,
// each to an IDAT chunk of its own, as a stream that stops on a byte
// boundary (the last one ends the zlib stream): a quarter megabyte keeps a
// 1080p frame in some forty bands (work for every core) and each band's
// input in the cache. The bands depend on the picture's size only, so the
// file is the same on any number of threads. Each band starts afresh, with
// no dictionary, so that each can keep whichever attempt below came out
// smallest (a dictionary would have to be the bytes of the band before as
// written).
constexpr size_t kBandBytes = size_t{1} << 18;
// A row of a larger picture would not fit one chunk.
constexpr size_t kMaxRowBytes = size_t{1} << 30;

// How the rows of an attempt are filtered.
enum class Rows {
  kPaeth,       // Paeth everywhere
  kBest,        // each row's best filter
  kUnfiltered,  // the bytes as they are
};

struct Attempt {
  Rows rows;
  int level;
  int strategy;
};

// Paeth residuals with run-length matches (distance 1): as small as level 6
// for photographs and noise at a fraction of level 1's time, since what
// repeats in residuals is mostly the byte before.
constexpr Attempt kFast{Rows::kPaeth, 1, Z_RLE};

// Each band keeps the smallest of its attempts: level 9 alone comes out
// larger than run-length matches on noisy pictures, and each row's best
// filter is not always best for them.
std::vector<Attempt> AttemptsFor(PngCompression compression) {
  switch (compression) {
    case PngCompression::kSmall:
      return {
          {Rows::kBest, 9, Z_DEFAULT_STRATEGY}, {Rows::kBest, 1, Z_RLE}, kFast};
    case PngCompression::kStored:
      return {{Rows::kUnfiltered, 0, Z_DEFAULT_STRATEGY}};
    case PngCompression::kFast:
      break;
  }
  return {kFast};
}

// ---- Filters ----------------------------------------------------------------
//
// Each works on one row of RGBA bytes against the row above (zeros above
// the first row); a pixel's left neighbour of the first pixel is zero.

uint8_t PaethPredictor(int a, int b, int c) {
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  if (pa <= pb && pa <= pc) {
    return static_cast<uint8_t>(a);
  }
  return static_cast<uint8_t>(pb <= pc ? b : c);
}

#ifdef ORVANE_PNG_SSE2
__m128i Abs16(__m128i x) {
  return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x));
}

// The predictor for eight 16-bit lanes, with the same ties as above.
__m128i PaethPredictor16(__m128i a, __m128i b, __m128i c) {
  const __m128i bc = _mm_sub_epi16(b, c);
  const __m128i ac = _mm_sub_epi16(a, c);
  const __m128i pa = Abs16(bc);
  const __m128i pb = Abs16(ac);
  const __m128i pc = Abs16(_mm_add_epi16(bc, ac));
  const __m128i notA =
      _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
  const __m128i notB = _mm_cmpgt_epi16(pb, pc);
  const __m128i bOrC =
      _mm_or_si128(_mm_and_si128(notB, c), _mm_andnot_si128(notB, b));
  return _mm_or_si128(_mm_andnot_si128(notA, a), _mm_and_si128(notA, bOrC));
}

__m128i Load(const uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}
#endif

void PaethRow(const uint8_t* row, const uint8_t* above, size_t bytes,
              uint8_t* out) {
  size_t i = 0;
  for (; i < kChannels && i < bytes; ++i) {
    out[i] = static_cast<uint8_t>(row[i] - above[i]);  // a = c = 0: b wins
  }
#ifdef ORVANE_PNG_SSE2
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= bytes; i += 16) {
    const __m128i a = Load(row + i - kChannels);
    const __m128i b = Load(above + i);
    const __m128i c = Load(above + i - kChannels);
    const __m128i low =
        PaethPredictor16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero),
                         _mm_unpacklo_epi8(c, zero));
    const __m128i high =
        PaethPredictor16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero),
                         _mm_unpackhi_epi8(c, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_sub_epi8(Load(row + i), _mm_packus_epi16(low, high)));
  }
#endif
  for (; i < bytes; ++i) {
    out[i] = static_cast<uint8_t>(
        row[i] -
        PaethPredictor(row[i - kChannels], above[i], above[i - kChannels]));
  }
}

void FilterRow(Filter filter, const uint8_t* row, const uint8_t* above,
               size_t bytes, uint8_t* out) {
  const auto left = [&](size_t i) -> int {
    return i >= kChannels ? row[i - kChannels] : 0;
  };
  switch (filter) {
    case kNone:
      std::memcpy(out, row, bytes);
      return;
    case kSub:
      for (size_t i = 0; i < bytes; ++i) {
        out[i] = static_cast<uint8_t>(row[i] - left(i));
      }
      return;
    case kUp:
      for (size_t i = 0; i < bytes; ++i) {
        out[i] = static_cast<uint8_t>(row[i] - above[i]);
      }
      return;
    case kAverage:
      for (size_t i = 0; i < bytes; ++i) {
        out[i] = static_cast<uint8_t>(row[i] - ((left(i) + above[i]) >> 1));
      }
      return;
    case kPaeth:
      PaethRow(row, above, bytes, out);
      return;
  }
}

// The usual guess at what deflates best: the least sum of the residuals
// taken as signed bytes.
uint64_t Cost(std::span<const uint8_t> filtered) {
  uint64_t sum = 0;
  for (const uint8_t byte : filtered) {
    sum += static_cast<uint64_t>(std::abs(static_cast<int8_t>(byte)));
  }
  return sum;
}

// ---- Rows -------------------------------------------------------------------

void RgbaRow(const standin::Image& image, int32_t y, uint8_t* out) {
  const auto width = static_cast<size_t>(image.width);
  frontend::RgbaFromArgb(image.pixels.data() + static_cast<size_t>(y) * width,
                         out, width);
}

// Filters rows [first, end) into out, each row its filter byte and then its
// residuals.
void FilterRows(const standin::Image& image, int32_t first, int32_t end,
                Rows rows, uint8_t* out) {
  const size_t bytes = static_cast<size_t>(image.width) * kChannels;
  if (rows == Rows::kUnfiltered) {
    for (int32_t y = first; y < end; ++y, out += bytes + 1) {
      out[0] = kNone;
      RgbaRow(image, y, out + 1);
    }
    return;
  }
  const bool chooseFilter = rows == Rows::kBest;
  std::vector<uint8_t> above(bytes, 0);
  std::vector<uint8_t> row(bytes);
  std::vector<uint8_t> trial(chooseFilter ? bytes : 0);
  if (first > 0) {
    RgbaRow(image, first - 1, above.data());
  }
  for (int32_t y = first; y < end; ++y, out += bytes + 1) {
    RgbaRow(image, y, row.data());
    Filter best = kPaeth;
    PaethRow(row.data(), above.data(), bytes, out + 1);
    if (chooseFilter) {
      uint64_t bestCost = Cost({out + 1, bytes});
      for (int f = kNone; f < kPaeth; ++f) {
        const auto filter = static_cast<Filter>(f);
        FilterRow(filter, row.data(), above.data(), bytes, trial.data());
        const uint64_t cost = Cost(trial);
        if (cost < bestCost) {
          bestCost = cost;
          best = filter;
        }
      }
      if (best != kPaeth) {
        FilterRow(best, row.data(), above.data(), bytes, out + 1);
      }
    }
    out[0] = best;
    std::swap(row, above);
  }
}

// ---- Deflate
// ------------------------------------------------------------------

void Put32(std::vector<uint8_t>& out, uint32_t value) {
  out.insert(
      out.end(),
      {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
       static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
}

class Deflater {
 public:
  explicit Deflater(const Attempt& attempt) {
    ok_ = deflateInit2(&stream_, attempt.level, Z_DEFLATED, -15, 8,
                       attempt.strategy) == Z_OK;
  }
  ~Deflater() {
    if (ok_) {
      deflateEnd(&stream_);
    }
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Appends the raw deflate data of input to out, ending on a byte boundary
  // (with an empty stored block) or, for the last band, with the final
  // block. False when zlib fails.
  bool Run(std::span<const uint8_t> input, bool last,
           std::vector<uint8_t>& out) {
    if (!ok_) {
      return false;
    }
    const size_t start = out.size();
    out.resize(start +
               deflateBound(&stream_, static_cast<uLong>(input.size())) + 16);
    stream_.next_in = const_cast<Bytef*>(input.data());
    stream_.avail_in = static_cast<uInt>(input.size());
    size_t written = start;
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
      stream_.next_out = out.data() + written;
      stream_.avail_out = static_cast<uInt>(out.size() - written);
      const int result = deflate(&stream_, flush);
      written = out.size() - stream_.avail_out;
      if (result == Z_STREAM_END ||
          (!last && result == Z_OK && stream_.avail_out > 0)) {
        break;
      }
      if (result != Z_OK && result != Z_BUF_ERROR) {
        return false;
      }
      out.resize(out.size() + out.size() / 2 + 64);
    }
    out.resize(written);
    return true;
  }

 private:
  z_stream stream_{};
  bool ok_ = false;
};

struct Band {
  int32_t first = 0;  // rows [first, end)
  int32_t end = 0;
  std::vector<uint8_t> chunk;  // the whole IDAT chunk
  uint32_t adler = 1;          // of the band's filtered bytes
  size_t bytes = 0;            // filtered bytes
  bool failed = false;
};

std::vector<Band> BandsOf(int32_t height, size_t rowBytes) {
  const auto rows =
      static_cast<int32_t>(std::max<size_t>(1, kBandBytes / rowBytes));
  std::vector<Band> bands;
  for (int32_t first = 0; first < height; first += rows) {
    Band band;
    band.first = first;
    band.end = first + std::min(rows, height - first);
    bands.push_back(std::move(band));
  }
  return bands;
}

// A chunk's length (filled in by EndChunk) and type.
std::vector<uint8_t> ChunkHead(const char (&type)[5]) {
  std::vector<uint8_t> chunk(8, 0);
  std::memcpy(chunk.data() + 4, type, 4);
  return chunk;
}

// The length and the CRC, once the chunk's data is in.
void EndChunk(std::vector<uint8_t>& chunk) {
  const uint32_t crc =
      crc32(0, chunk.data() + 4, static_cast<uInt>(chunk.size() - 4));
  const auto length = static_cast<uint32_t>(chunk.size() - 8);
  for (int i = 0; i < 4; ++i) {
    chunk[static_cast<size_t>(i)] =
        static_cast<uint8_t>(length >> (24 - 8 * i));
  }
  Put32(chunk, crc);
}

// zlib's two header bytes: deflate with a 32 KiB window, the level hinted.
std::array<uint8_t, 2> ZlibHeader(int level) {
  constexpr uint8_t kMethod = 0x78;
  const int hint = level <= 1 ? 0 : level >= 7 ? 3 : level == 6 ? 2 : 1;
  const int flags = hint << 6;
  const int check = 31 - (kMethod * 256 + flags) % 31;
  return {kMethod, static_cast<uint8_t>(flags + check % 31)};
}

void DeflateBand(const standin::Image& image,
                 const std::vector<Attempt>& attempts, bool lastBand,
                 Band& band) {
  const size_t rowBytes = static_cast<size_t>(image.width) * kChannels + 1;
  std::vector<uint8_t> filtered(static_cast<size_t>(band.end - band.first) *
                                rowBytes);
  const std::array<uint8_t, 2> header = ZlibHeader(attempts.front().level);
  for (size_t i = 0; i < attempts.size(); ++i) {
    const Attempt& attempt = attempts[i];
    FilterRows(image, band.first, band.end, attempt.rows, filtered.data());
    std::vector<uint8_t> chunk = ChunkHead("IDAT");
    if (band.first == 0) {
      chunk.insert(chunk.end(), header.begin(), header.end());
    }
    Deflater deflater(attempt);
    if (!deflater.Run(filtered, lastBand, chunk)) {
      band.failed = true;
      return;
    }
    if (i == 0 || chunk.size() < band.chunk.size()) {
      band.chunk = std::move(chunk);
      band.adler = static_cast<uint32_t>(
          adler32(1, filtered.data(), static_cast<uInt>(filtered.size())));
    }
  }
  band.bytes = filtered.size();
  EndChunk(band.chunk);
}

}  // namespace

std::optional<PngCompression> ParsePngCompression(const std::string& name) {
  if (name == "fast") {
    return PngCompression::kFast;
  }
  if (name == "small") {
    return PngCompression::kSmall;
  }
  return std::nullopt;
}

std::vector<uint8_t> EncodePng(const standin::Image& image,
                               const PngOptions& options,
                               const std::optional<PngOffset>& offset) {
  constexpr int32_t kMaxSide = std::numeric_limits<int32_t>::max();
  if (image.width <= 0 || image.height <= 0 || image.width > kMaxSide ||
      image.pixels.size() != static_cast<size_t>(image.width) *
                                 static_cast<size_t>(image.height) ||
      static_cast<size_t>(image.width) * kChannels + 1 > kMaxRowBytes) {
    return {};
  }
  const std::vector<Attempt> attempts = AttemptsFor(options.compression);
  const size_t rowBytes = static_cast<size_t>(image.width) * kChannels + 1;
  std::vector<Band> bands = BandsOf(image.height, rowBytes);
  const int threads =
      options.threads > 0 ? options.threads : standin::AvailableProcessors();
  standin::ParallelFor(
      static_cast<int64_t>(bands.size()),
      {.threads = threads, .soloTime = std::chrono::microseconds{0}},
      [&](int64_t index) {
        Band& band = bands[static_cast<size_t>(index)];
        try {
          DeflateBand(image, attempts,
                      static_cast<size_t>(index) + 1 == bands.size(), band);
        } catch (const std::bad_alloc&) {
          band.failed = true;
        }
      });

  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<uint8_t> header = ChunkHead("IHDR");
  Put32(header, static_cast<uint32_t>(image.width));
  Put32(header, static_cast<uint32_t>(image.height));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, no interlace
  EndChunk(header);
  png.insert(png.end(), header.begin(), header.end());
  if (offset) {
    std::vector<uint8_t> chunk = ChunkHead("oFFs");
    Put32(chunk, static_cast<uint32_t>(offset->first));
    Put32(chunk, static_cast<uint32_t>(offset->second));
    chunk.push_back(0);  // the unit: pixels
    EndChunk(chunk);
    png.insert(png.end(), chunk.begin(), chunk.end());
  }
  uLong adler = adler32(0, nullptr, 0);
  for (const Band& band : bands) {
    if (band.failed) {
      return {};
    }
    png.insert(png.end(), band.chunk.begin(), band.chunk.end());
    adler =
        adler32_combine(adler, band.adler, static_cast<z_off_t>(band.bytes));
  }
  std::vector<uint8_t> trailer = ChunkHead("IDAT");
  Put32(trailer, static_cast<uint32_t>(adler));
  EndChunk(trailer);
  png.insert(png.end(), trailer.begin(), trailer.end());
  std::vector<uint8_t> end = ChunkHead("IEND");
  EndChunk(end);
  png.insert(png.end(), end.begin(), end.end());
  return png;
}

}  // namespace orvane::pictures
