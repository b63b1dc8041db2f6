#include "standin/sampling/source_sampler.h"

#include <immintrin.h>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <vector>

#include "standin/threads/parallel_for.h"
#include "standin/threads/processors.h"

#if !defined(__SSE2__) && !defined(_M_X64)
#error "The sampler needs SSE2 (x86-64)."
#endif

// Why the table arithmetic is exact.
//
// Units: lengths are 16.16 source pixels, so a pixel is FIXED_ONE = 65536
// long and a box axis 2r <= 2 * kMaxRadius = 2^23 long. An area-sampled
// axis meets at most 2^23 / 65536 + 1 = 129 columns (rows): a partly covered
// first one, at most 127 fully covered inner ones, and a partly covered last
// one. Each column's weight is the length of its covered part, 1..65536; a
// point-sampled axis is one column of weight 1 and total length 1.
//
// The table holds, per channel, the sums v = a, a*r, a*g, a*b (each <= 255^2
// = 65025) over all pixels above and left of an entry, modulo 2^32. A
// rectangle's sum comes out of four entries by additions and subtractions that
// are exact modulo 2^32, so it is exact whenever its true value is below 2^32.
// The largest rectangle of the 3 x 3 partition is the inner part, at most 127
// x 127 pixels: 127^2 * 65025 = 1 048 788 225 < 2^32; even the whole box,
// 129 x 129 pixels, sums to 129^2 * 65025 = 1 082 081 025 < 2^32.
//
// The weighted total is sum(wx * wy * v) over the covered pixels, at most
// (sum wx) * (sum wy) * 65025 <= 2^23 * 2^23 * 65025 < 2^62; every partial sum
// of these non-negative terms is smaller still, so 64 bits hold them all. The
// rounding divisions form 2 * N + D: for alpha N <= 255 * A with the box area A
// <= 2^46; for a colour N <= 255 * S with S, the alpha total, < 2^54; both
// stay below 2^63.
//
// A box within three columns and three rows inside the buffer is summed from
// its pixels instead, in doubles (see "Small boxes" below for why that is
// exact too).

namespace standin {

struct alignas(16) SourceSampler::TableEntry {
  std::array<uint32_t, 4> v;  // alpha, alpha * red, alpha * green, alpha * blue
};

// Columns (or rows) in table indices, clipped to the buffer: [bound[k],
// bound[k + 1]) has weight[k]: the first and last groups 1..65535, the inner
// group 65536 (a wholly covered edge column belongs to the inner group; an
// empty group keeps a weight of at least 1). extent is the box's length on
// this axis before clipping, so that the outside counts as transparent.
struct SourceSampler::AxisSpan {
  std::array<uint32_t, 4> bound;
  std::array<uint32_t, 3> weight;
  uint32_t extent;
};

namespace {

using Span = SourceSampler::AxisSpan;
using Sums = std::array<uint64_t, 4>;
using Entry = SourceSampler::TableEntry;

// A source pixel's length in 16.16 units, and half of it.
constexpr int64_t kPixel = FIXED_ONE;
constexpr int64_t kHalfPixel = FIXED_ONE / 2;

uint32_t ClipIndex(int64_t index, int32_t size) {
  return static_cast<uint32_t>(std::clamp<int64_t>(index, 0, size));
}

// Shifted by half a pixel, column i covers [65536 i, 65536 (i + 1)); the box
// covers [low, high), extent long before clipping. A point-sampled axis is
// the box [65536 n, 65536 n + 1) of its nearest column n, of extent 1.
// Positions are 32-bit and radii at most 2^22, so every value here fits 64
// bits with room to spare (>> on a negative value floors).
struct AxisBox {
  int64_t low;
  int64_t high;
  uint32_t extent;
};

inline AxisBox BoxOf(int32_t position, int32_t radius) {
  if (radius <= 0) {
    const int64_t low =
        ((int64_t{position} + kHalfPixel) >> FIXED_SHIFT) * kPixel;
    return AxisBox{low, low + 1, 1};
  }
  const int64_t r = std::min(radius, SourceSampler::kMaxRadius);
  return AxisBox{int64_t{position} - r + kHalfPixel,
                 int64_t{position} + r + kHalfPixel,
                 static_cast<uint32_t>(2 * r)};
}

// The box's first column gets the part of it the box covers, the inner
// columns (if any) 65536 each, the last one the rest; when first and last
// coincide the two groups after the first are empty.
inline Span MakeSpan(int32_t position, int32_t radius, int32_t size) {
  const auto [low, high, extent] = BoxOf(position, radius);
  const int64_t first = low >> FIXED_SHIFT;
  const int64_t last = (high - 1) >> FIXED_SHIFT;
  const int64_t inner = std::max(last, first + 1);
  Span span;
  if (first >= 0 && last < size) [[likely]] {
    // Wholly inside: nothing to clip (first + 1 <= last + 1 <= size).
    span.bound = {
        static_cast<uint32_t>(first), static_cast<uint32_t>(first + 1),
        static_cast<uint32_t>(inner), static_cast<uint32_t>(last + 1)};
  } else {
    span.bound = {ClipIndex(first, size), ClipIndex(first + 1, size),
                  ClipIndex(inner, size), ClipIndex(last + 1, size)};
  }
  span.weight = {
      static_cast<uint32_t>(std::min(high, (first + 1) * kPixel) - low),
      static_cast<uint32_t>(kPixel),
      static_cast<uint32_t>(high - last * kPixel)};
  // A wholly covered first or last column joins the inner group, so that
  // the edge weights stay below 65536.
  if (span.weight[0] == kPixel) {
    span.bound[1] = span.bound[0];
    span.weight[0] = 1;
  }
  if (span.weight[2] == kPixel) {
    span.bound[2] = span.bound[3];
    span.weight[2] = 1;
  }
  span.extent = extent;
  return span;
}

bool IsEmpty(const Span& span) { return span.bound[0] == span.bound[3]; }

// The high 64 bits of the 128-bit product a * b.
#if defined(__SIZEOF_INT128__)
__extension__ using UInt128 = unsigned __int128;

uint64_t MulHigh(uint64_t a, uint64_t b) {
  return static_cast<uint64_t>((UInt128{a} * b) >> 64);
}
#else
uint64_t MulHigh(uint64_t a, uint64_t b) {
  constexpr uint64_t kLow = 0xFFFFFFFF;
  const uint64_t a0 = a & kLow, a1 = a >> 32, b0 = b & kLow, b1 = b >> 32;
  const uint64_t low = a0 * b0, mid1 = a0 * b1, mid2 = a1 * b0;
  const uint64_t carry = ((low >> 32) + (mid1 & kLow) + (mid2 & kLow)) >> 32;
  return a1 * b1 + (mid1 >> 32) + (mid2 >> 32) + carry;
}
#endif

// floor(n / d) for many n and one d > 0, with one division in all. The
// inverse floor((2^64 - 1) / d) satisfies 2^64 / d - 1 <= inverse < 2^64 / d,
// so for n < 2^64 the estimate floor(n * inverse / 2^64) lies in
// (n / d - 2, n / d]: it is floor(n / d) or one less, and the remainder tells
// which.
class Divider {
 public:
  explicit Divider(uint64_t d) : d_(d), inverse_(UINT64_MAX / d) {}
  uint64_t Quotient(uint64_t n) const {
    const uint64_t q = MulHigh(n, inverse_);
    return n - q * d_ >= d_ ? q + 1 : q;
  }

 private:
  uint64_t d_;
  uint64_t inverse_;
};

// Each channel is the nearest integer to its quotient, halves up:
// floor((2 n + d) / (2 d)). Alpha divides by the box area, the colours by the
// alpha sum (the bounds at the top keep 2 n + d below 2^64).
inline PixelARGB8 Average(const Sums& sums, uint64_t area) {
  const uint64_t alphaSum = sums[0];
  if (alphaSum == 0) {
    return PixelARGB8{};
  }
  const Divider byAlpha(2 * alphaSum);
  const auto colour = [&](uint64_t n) {
    return static_cast<uint8_t>(byAlpha.Quotient(2 * n + alphaSum));
  };
  return PixelARGB8{static_cast<uint8_t>((2 * alphaSum + area) / (2 * area)),
                    colour(sums[1]), colour(sums[2]), colour(sums[3])};
}

// ---- Table arithmetic on whole entries (four 32-bit lanes) ----------------

__m128i Load(const Entry& e) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(e.v.data()));
}

void Store(Entry& e, __m128i value) {
  _mm_store_si128(reinterpret_cast<__m128i*>(e.v.data()), value);
}

void Stream(Entry& e, __m128i value) {
  _mm_stream_si128(reinterpret_cast<__m128i*>(e.v.data()), value);
}

// The terms of the pixels in 16-bit lanes, four to a pixel (a, r, g, b as
// loaded): a, a r, a g, a b. Each product is at most 255^2 and so exact in 16
// bits; lanes of no pixel give 0.
__m128i TermsOf(__m128i argb) {
  const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(argb, 0), 0);
  const __m128i oneRgb = _mm_insert_epi16(_mm_insert_epi16(argb, 1, 0), 1, 4);
  return _mm_mullo_epi16(oneRgb, alpha);
}

// The four sums one pixel adds, in 32-bit lanes: alpha and alpha times each
// colour.
__m128i PixelTerms(const uint8_t* pixel) {
  uint32_t word;
  std::memcpy(&word, pixel, sizeof word);
  const __m128i zero = _mm_setzero_si128();
  const __m128i argb =
      _mm_unpacklo_epi8(_mm_cvtsi32_si128(std::bit_cast<int32_t>(word)), zero);
  return _mm_unpacklo_epi16(TermsOf(argb), zero);
}

// Weighted rectangle sums, kept as two pairs of 64-bit lanes: (alpha, green)
// and (red, blue).
struct WeightedSums {
  __m128i evenLanes = _mm_setzero_si128();
  __m128i oddLanes = _mm_setzero_si128();

  // Adds weight * rect for a weight below 2^32.
  void Add(__m128i rect, uint32_t weight) {
    const __m128i factor = _mm_set1_epi64x(weight);
    evenLanes = _mm_add_epi64(evenLanes, _mm_mul_epu32(rect, factor));
    oddLanes = _mm_add_epi64(oddLanes,
                             _mm_mul_epu32(_mm_srli_epi64(rect, 32), factor));
  }

  // Adds 2^32 * rect: each 32-bit sum moved to the top of its 64-bit lane.
  void AddShifted(__m128i rect) {
    evenLanes = _mm_add_epi64(evenLanes, _mm_slli_epi64(rect, 32));
    oddLanes = _mm_add_epi64(
        oddLanes, _mm_and_si128(rect, _mm_set1_epi64x(int64_t{-1} << 32)));
  }

  Sums Total() const {
    alignas(16) std::array<uint64_t, 2> even;
    alignas(16) std::array<uint64_t, 2> odd;
    _mm_store_si128(reinterpret_cast<__m128i*>(even.data()), evenLanes);
    _mm_store_si128(reinterpret_cast<__m128i*>(odd.data()), oddLanes);
    return Sums{even[0], odd[0], even[1], odd[1]};
  }
};

// ---- Building the table in parallel ---------------------------------------

// Runs work(0) .. work(count - 1), each band on a thread of its own from the
// start where threads can be had: a band is a large share of the work.
template <typename Work>
void RunBands(unsigned count, const Work& work) {
  ParallelFor(count,
              {.threads = count, .soloTime = std::chrono::microseconds{0}},
              [&work](int64_t band) { work(static_cast<unsigned>(band)); });
}

// Enough pixels per thread that starting it pays.
constexpr uint64_t kPixelsPerBand = uint64_t{1} << 17;

// threads = 0: as many as there are processors to run on and the size pays
// for.
unsigned BandCount(unsigned threads, uint64_t pixels, uint64_t columns) {
  const uint64_t wanted =
      threads > 0
          ? threads
          : std::min<uint64_t>(static_cast<uint64_t>(AvailableProcessors()),
                               std::max<uint64_t>(1, pixels / kPixelsPerBand));
  return static_cast<unsigned>(std::min(wanted, columns));
}

}  // namespace

SourceSampler::SourceSampler(const PixelBuffer& source, Lanes lanes)
    : source_(source),
      data_(nullptr),
      rowBytes_(source.rowBytes),
      width_(0),
      height_(0),
      avx2_(lanes == Lanes::kWidest && __builtin_cpu_supports("avx2")) {
  if (source.data != nullptr && source.width > 0 && source.height > 0) {
    data_ = static_cast<const uint8_t*>(source.data);
    width_ = source.width;
    height_ = source.height;
  }
}

SourceSampler::~SourceSampler() = default;

namespace {

// Large pages are 2 MiB on x86-64; smaller tables stay in ordinary pages.
constexpr size_t kLargePage = size_t{2} << 20;

}  // namespace

// The entries are plain integers, written before they are read: the storage
// is left uninitialised.
SourceSampler::TableMemory SourceSampler::AllocateTable(uint64_t entries) {
  const size_t bytes = static_cast<size_t>(entries) * sizeof(TableEntry);
  const size_t rounded = (bytes + kLargePage - 1) / kLargePage * kLargePage;
  void* storage = ::operator new (rounded, std::align_val_t{kLargePage});
#if defined(__linux__)
  // A hint only: without transparent large pages the table works the same.
  madvise(storage, rounded, MADV_HUGEPAGE);
#endif
  return {Table(static_cast<TableEntry*>(storage)), rounded};
}

SourceSampler::TableMemory SourceSampler::ReleaseTableMemory() {
  table_ = nullptr;
  return std::move(tableMemory_);
}

void SourceSampler::ReuseTableMemory(TableMemory memory) {
  tableMemory_ = std::move(memory);
}

void SourceSampler::TableStorage::operator()(
    TableEntry* entries) const noexcept {
  ::operator delete (entries, std::align_val_t{kLargePage});
}

PixelARGB8 SourceSampler::Sample(int32_t xFixed, int32_t yFixed,
                                 int32_t xRadius, int32_t yRadius) const {
  if (data_ == nullptr) {
    return PixelARGB8{};
  }
  if (xRadius <= 0 && yRadius <= 0) {
    return PointSample(xFixed, yFixed);
  }
  return SampleArea(xFixed, yFixed, xRadius, yRadius);
}

PixelARGB8 SourceSampler::SampleDirect(int32_t xFixed, int32_t yFixed,
                                       int32_t xRadius, int32_t yRadius) const {
  if (data_ == nullptr) {
    return PixelARGB8{};
  }
  if (xRadius <= 0 && yRadius <= 0) {
    return PointSample(xFixed, yFixed);
  }
  return SumDirect(MakeSpan(xFixed, xRadius, width_),
                   MakeSpan(yFixed, yRadius, height_));
}

void SourceSampler::PrepareAreaSampling() const { PrepareAreaSampling(0); }

void SourceSampler::SettleTable(unsigned threads) const {
  std::call_once(tableOnce_, [this, threads] {
    try {
      BuildTable(threads);
    } catch (const std::exception&) {
      // No table (out of memory): area samples sum the pixels instead.
      // Nothing may escape into the host's sample callback.
    }
    tableSettled_.store(true, std::memory_order_release);
  });
}

bool SourceSampler::HasAreaTable() const {
  PrepareAreaSampling();
  return table_ != nullptr;
}

uint64_t SourceSampler::AreaTableBytes() const {
  return HasAreaTable()
             ? tableStride_ * (uint64_t(height_) + 1) * sizeof(TableEntry)
             : 0;
}

// The box's 3 x 3 rectangles (first, inner and last columns by first, inner
// and last rows) come out of 16 entries: per table row k the differences
// between neighbouring bounds, d[k][a], then rectangle (b, a) =
// d[b + 1][a] - d[b][a]; each weighted by its column's and its row's
// weight.
[[gnu::always_inline]] inline PixelARGB8 SourceSampler::SampleTable(
    const AxisSpan& xs, const AxisSpan& ys) const {
  if (IsEmpty(xs) || IsEmpty(ys)) {
    return PixelARGB8{};
  }
  const Entry* const t = table_;
  const uint64_t x0 = xs.bound[0], x1 = xs.bound[1], x2 = xs.bound[2],
                 x3 = xs.bound[3];
  const auto differences = [&](uint32_t row, __m128i d[3]) {
    const Entry* e = t + row * tableStride_;
    const __m128i e0 = Load(e[x0]);
    const __m128i e1 = Load(e[x1]);
    const __m128i e2 = Load(e[x2]);
    const __m128i e3 = Load(e[x3]);
    d[0] = _mm_sub_epi32(e1, e0);
    d[1] = _mm_sub_epi32(e2, e1);
    d[2] = _mm_sub_epi32(e3, e2);
  };
  __m128i above[3];
  __m128i below[3];
  differences(ys.bound[0], above);
  // Edge weights are below 65536 and inner ones 65536 (MakeSpan), so every
  // weight but the inner rectangle's 2^32 fits the 32-bit multiplier.
  const uint32_t wx0 = xs.weight[0];
  const uint32_t wx2 = xs.weight[2];
  WeightedSums sums;
  for (size_t b = 0; b < 3; ++b) {
    differences(ys.bound[b + 1], below);
    // Exact: a rectangle of the partition sums to less than 2^32.
    const __m128i first = _mm_sub_epi32(below[0], above[0]);
    const __m128i inner = _mm_sub_epi32(below[1], above[1]);
    const __m128i last = _mm_sub_epi32(below[2], above[2]);
    if (b == 1) {
      sums.Add(first, wx0 << FIXED_SHIFT);
      sums.AddShifted(inner);
      sums.Add(last, wx2 << FIXED_SHIFT);
    } else {
      const uint32_t wy = ys.weight[b];
      sums.Add(first, wx0 * wy);
      sums.Add(inner, wy << FIXED_SHIFT);
      sums.Add(last, wx2 * wy);
    }
    above[0] = below[0];
    above[1] = below[1];
    above[2] = below[2];
  }
  return Average(sums.Total(), uint64_t{xs.extent} * ys.extent);
}

namespace {

// ---- Cache hints for the next table sample ---------------------------------

// A large box's 16 table entries lie on four table rows far apart; on a table
// larger than the caches each one misses, and one sample's work is too short
// to overlap those misses with the next sample's. The effect walks each row at
// a steady step, so the box a few samples on is foreseen from the last step
// and its entries are asked for early. Small boxes are left alone:
// consecutive ones share cache lines.
// Boxes of 4 pixels and more.
constexpr int32_t kPrefetchRadius = 2 * FIXED_ONE;
// Far enough ahead that the samples between cover a miss to memory: on the
// 3840 x 2160 card at Distance 1000 (a table far larger than the caches), 8
// samples on took 12-17 % less time than 4; at 1080p the two are alike.
constexpr int64_t kSamplesAhead = 8;

// The position of the last large box sampled on this thread. A stale or
// foreign one (another sampler, the end of the previous row) costs one
// useless hint, never a wrong sample.
struct LastPosition {
  int32_t x;
  int32_t y;
};
constinit thread_local LastPosition lastLargeBox{0, 0};

// The first and last column (row) of the box foreseen on one axis: the same
// radius, kSamplesAhead steps on. A point-sampled axis counts as radius 0.
struct ForeseenAxis {
  int64_t first;
  int64_t last;

  bool Inside(int32_t size) const { return first >= 0 && last < size; }
};

ForeseenAxis Foresee(int32_t position, int32_t previous, int32_t radius) {
  const int64_t next =
      int64_t{position} + kSamplesAhead * (int64_t{position} - previous);
  const int64_t r = std::clamp(radius, 0, SourceSampler::kMaxRadius);
  return ForeseenAxis{(next - r + kHalfPixel) >> FIXED_SHIFT,
                      (next + r + kHalfPixel) >> FIXED_SHIFT};
}

// ---- Small boxes, summed from their pixels ----------------------------------
//
// A box within three columns and three rows of the buffer (at Distance 0
// nearly every box the effect asks for) is summed straight from its nine
// pixels, in doubles: there every value is an integer below 2^53 and so
// exact. A pixel's terms are at most 255^2, times a column weight (at most
// 65536) below 2^32; a row's three sum to less than 3 * 2^32; times a row
// weight and summed over the rows, less than 2^52, as is any partial sum.
// The box area, at most (3 * 65536)^2, and the alpha total are exact too.
// These are the very sums the table gives; they are rounded alike.

// True when the box covers no column (row) of the buffer.
inline bool IsOutside(const AxisBox& box, int32_t size) {
  return box.high <= 0 || box.low >= int64_t{size} * kPixel;
}

// One axis of a small box: its first column (row) and the weights of that
// one and the next two; a column past the box's end weighs 0.
struct SmallAxis {
  int64_t first;
  double weight[3];
};

// True, with the axis filled in, when the box lies within columns first to
// first + 2 and these are all inside the buffer.
inline bool SmallAxisOf(const AxisBox& box, int32_t size, SmallAxis* axis) {
  const int64_t first = box.low >> FIXED_SHIFT;
  const int64_t last = (box.high - 1) >> FIXED_SHIFT;
  if (first < 0 || last - first > 2 || first + 2 >= size) {
    return false;
  }
  const int64_t second = (first + 1) * kPixel;
  const int64_t third = second + kPixel;
  axis->first = first;
  axis->weight[0] = static_cast<double>(std::min(box.high, second) - box.low);
  axis->weight[1] =
      static_cast<double>(std::clamp<int64_t>(box.high - second, 0, kPixel));
  axis->weight[2] = static_cast<double>(std::max<int64_t>(box.high - third, 0));
  return true;
}

// Two lanes: (alpha, red) and (green, blue) of a pixel or a sum.
struct TwoPairs {
  __m128d alphaRed;
  __m128d greenBlue;
};

// The pixel's terms a, a r, a g, a b as doubles.
inline TwoPairs PixelTermsOf(const uint8_t* pixel) {
  uint32_t word;
  std::memcpy(&word, pixel, sizeof word);
  const __m128i zero = _mm_setzero_si128();
  const __m128i argb = _mm_unpacklo_epi16(
      _mm_unpacklo_epi8(_mm_cvtsi32_si128(std::bit_cast<int32_t>(word)), zero),
      zero);
  const __m128d alphaRed = _mm_cvtepi32_pd(argb);
  const __m128d greenBlue = _mm_cvtepi32_pd(_mm_shuffle_epi32(argb, 0x0E));
  const __m128d alpha = _mm_unpacklo_pd(alphaRed, alphaRed);
  return TwoPairs{_mm_mul_pd(alphaRed, _mm_move_sd(alpha, _mm_set_sd(1.0))),
                  _mm_mul_pd(greenBlue, alpha)};
}

// Each channel is the nearest integer to its quotient, halves up:
// floor((2 n + d) / (2 d)), alpha over the area and the colours over the alpha
// total, with n and d exact. The one rounding of the division cannot carry a
// quotient up to the integer k above it: the true quotient is then at most
// k - 1 / (2 d), with 2 d < 2^45, further below k than half the spacing of
// doubles there (at most 2^-46 for a quotient below 256). So the rounded
// quotient's floor is the true one; no integer division and no correction.
inline __m128d NearestHalfUp(__m128d n, __m128d d) {
  const __m128d twice = _mm_add_pd(d, d);
  return _mm_div_pd(_mm_add_pd(_mm_add_pd(n, n), d), twice);
}

inline PixelARGB8 SmallAverage(const TwoPairs& sums, double area) {
  const double alphaSum = _mm_cvtsd_f64(sums.alphaRed);
  if (alphaSum == 0) {
    return PixelARGB8{};
  }
  const __m128d alpha = _mm_set1_pd(alphaSum);
  // Non-negative quotients below 256: truncation is the floor.
  const __m128i first = _mm_cvttpd_epi32(
      NearestHalfUp(sums.alphaRed, _mm_move_sd(alpha, _mm_set_sd(area))));
  const __m128i second = _mm_cvttpd_epi32(NearestHalfUp(sums.greenBlue, alpha));
  const __m128i words = _mm_unpacklo_epi64(first, second);
  const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(words, words), words);
  PixelARGB8 result;
  const int32_t word = _mm_cvtsi128_si32(bytes);
  std::memcpy(&result, &word, sizeof result);
  return result;
}

inline PixelARGB8 SumSmallTwoLanes(const uint8_t* first, int64_t rowBytes,
                                   const SmallAxis& xs, const SmallAxis& ys,
                                   double area) {
  TwoPairs total{_mm_setzero_pd(), _mm_setzero_pd()};
  for (int j = 0; j < 3; ++j) {
    const uint8_t* row = first + j * rowBytes;
    TwoPairs h{_mm_setzero_pd(), _mm_setzero_pd()};
    for (int i = 0; i < 3; ++i) {
      const TwoPairs t = PixelTermsOf(row + 4 * i);
      const __m128d w = _mm_set1_pd(xs.weight[i]);
      h.alphaRed = _mm_add_pd(h.alphaRed, _mm_mul_pd(t.alphaRed, w));
      h.greenBlue = _mm_add_pd(h.greenBlue, _mm_mul_pd(t.greenBlue, w));
    }
    const __m128d w = _mm_set1_pd(ys.weight[j]);
    total.alphaRed = _mm_add_pd(total.alphaRed, _mm_mul_pd(h.alphaRed, w));
    total.greenBlue = _mm_add_pd(total.greenBlue, _mm_mul_pd(h.greenBlue, w));
  }
  return SmallAverage(total, area);
}

// The same with four lanes (a, a r, a g, a b) in one register.
[[gnu::target("avx2")]] inline __m256d PixelTermsAvx2(const uint8_t* pixel) {
  uint32_t word;
  std::memcpy(&word, pixel, sizeof word);
  const __m256d argb = _mm256_cvtepi32_pd(
      _mm_cvtepu8_epi32(_mm_cvtsi32_si128(std::bit_cast<int32_t>(word))));
  const __m256d alpha = _mm256_permute4x64_pd(argb, 0);
  return _mm256_mul_pd(argb, _mm256_blend_pd(alpha, _mm256_set1_pd(1.0), 1));
}

[[gnu::target("avx2")]] inline PixelARGB8 SmallAverageAvx2(__m256d sums,
                                                           double area) {
  const __m256d alphaSum = _mm256_permute4x64_pd(sums, 0);
  if (_mm256_cvtsd_f64(alphaSum) == 0) {
    return PixelARGB8{};
  }
  // As NearestHalfUp: a, r, g, b over A, S, S, S.
  const __m256d d = _mm256_blend_pd(alphaSum, _mm256_set1_pd(area), 1);
  const __m256d quotient = _mm256_div_pd(
      _mm256_add_pd(_mm256_add_pd(sums, sums), d), _mm256_add_pd(d, d));
  const __m128i words = _mm256_cvttpd_epi32(quotient);
  const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(words, words), words);
  PixelARGB8 result;
  const int32_t word = _mm_cvtsi128_si32(bytes);
  std::memcpy(&result, &word, sizeof result);
  return result;
}

// Columns (rows) first to first + kSize - 1 of the box, kSize 2 or 3.
template <int kSize>
[[gnu::target("avx2")]] inline PixelARGB8 SumSmallAvx2(const uint8_t* first,
                                                       int64_t rowBytes,
                                                       const SmallAxis& xs,
                                                       const SmallAxis& ys,
                                                       double area) {
  __m256d total = _mm256_setzero_pd();
  for (int j = 0; j < kSize; ++j) {
    const uint8_t* row = first + j * rowBytes;
    __m256d h =
        _mm256_mul_pd(PixelTermsAvx2(row), _mm256_set1_pd(xs.weight[0]));
    for (int i = 1; i < kSize; ++i) {
      h = _mm256_add_pd(h, _mm256_mul_pd(PixelTermsAvx2(row + 4 * i),
                                         _mm256_set1_pd(xs.weight[i])));
    }
    total =
        _mm256_add_pd(total, _mm256_mul_pd(h, _mm256_set1_pd(ys.weight[j])));
  }
  return SmallAverageAvx2(total, area);
}

[[gnu::target("avx2")]] PixelARGB8 SumSmallAvx2(const uint8_t* first,
                                                int64_t rowBytes,
                                                const SmallAxis& xs,
                                                const SmallAxis& ys,
                                                double area) {
  if (xs.weight[2] == 0 && ys.weight[2] == 0) {
    return SumSmallAvx2<2>(first, rowBytes, xs, ys, area);
  }
  return SumSmallAvx2<3>(first, rowBytes, xs, ys, area);
}

}  // namespace

// The entries SampleTable() reads are each edge column (row) and the one
// after it; the foreseen box may be off by one, which only costs a miss.
[[gnu::always_inline]] inline void SourceSampler::PrefetchAhead(
    int32_t xFixed, int32_t yFixed, int32_t xRadius, int32_t yRadius) const {
  const LastPosition previous = lastLargeBox;
  lastLargeBox = LastPosition{xFixed, yFixed};
  const ForeseenAxis xs = Foresee(xFixed, previous.x, xRadius);
  const ForeseenAxis ys = Foresee(yFixed, previous.y, yRadius);
  if (!xs.Inside(width_) || !ys.Inside(height_)) {
    return;  // a guess off the table
  }
  // Each edge entry and the next share a base, so that each hint is one
  // instruction.
  constexpr uint64_t kEntry = sizeof(Entry);
  const uint64_t rowBytes = tableStride_ * kEntry;
  const uint64_t top = static_cast<uint64_t>(ys.first) * rowBytes;
  const uint64_t bottom = static_cast<uint64_t>(ys.last) * rowBytes;
  const char* const left =
      reinterpret_cast<const char*>(table_ + static_cast<uint64_t>(xs.first));
  const char* const right =
      reinterpret_cast<const char*>(table_ + static_cast<uint64_t>(xs.last));
  for (const uint64_t row : {top, top + rowBytes, bottom, bottom + rowBytes}) {
    _mm_prefetch(left + row, _MM_HINT_T0);
    _mm_prefetch(left + row + kEntry, _MM_HINT_T0);
    _mm_prefetch(right + row, _MM_HINT_T0);
    _mm_prefetch(right + row + kEntry, _MM_HINT_T0);
  }
}

// Small boxes first, with nothing else inline, so that their path stays
// short; larger ones take the table.
PixelARGB8 SourceSampler::SampleArea(int32_t xFixed, int32_t yFixed,
                                     int32_t xRadius, int32_t yRadius,
                                     unsigned tableThreads) const {
  // A box more than three pixels long spans four columns at least.
  constexpr int32_t kSmallRadius = 3 * FIXED_ONE / 2;
  if (std::max(xRadius, yRadius) > kSmallRadius) {
    return SampleLarge(xFixed, yFixed, xRadius, yRadius, tableThreads);
  }
  const AxisBox xBox = BoxOf(xFixed, xRadius);
  const AxisBox yBox = BoxOf(yFixed, yRadius);
  SmallAxis xs;
  SmallAxis ys;
  if (SmallAxisOf(xBox, width_, &xs) && SmallAxisOf(yBox, height_, &ys))
      [[likely]] {
    const uint8_t* first = PixelAddress(static_cast<int32_t>(xs.first),
                                        static_cast<int32_t>(ys.first));
    const double area =
        static_cast<double>(uint64_t{xBox.extent} * yBox.extent);
    return avx2_ ? SumSmallAvx2(first, rowBytes_, xs, ys, area)
                 : SumSmallTwoLanes(first, rowBytes_, xs, ys, area);
  }
  // Wholly outside (a quarter of a near card's output lies beside the
  // card): transparent, as the table path would find it.
  if (IsOutside(xBox, width_) || IsOutside(yBox, height_)) {
    return PixelARGB8{};
  }
  // Across the buffer's edge, at its far end or over four columns (rows):
  // at most 4 x 4 pixels, as many reads as the table's entries, and no
  // table to build for them.
  return SumDirect(MakeSpan(xFixed, xRadius, width_),
                   MakeSpan(yFixed, yRadius, height_));
}

PixelARGB8 SourceSampler::SampleLarge(int32_t xFixed, int32_t yFixed,
                                      int32_t xRadius, int32_t yRadius,
                                      unsigned tableThreads) const {
  const Span xs = MakeSpan(xFixed, xRadius, width_);
  const Span ys = MakeSpan(yFixed, yRadius, height_);
  if (IsEmpty(xs) || IsEmpty(ys)) {
    return PixelARGB8{};  // wholly outside (or no pixels at all)
  }
  PrepareAreaSampling(tableThreads);
  if (std::max(xRadius, yRadius) >= kPrefetchRadius && table_ != nullptr) {
    PrefetchAhead(xFixed, yFixed, xRadius, yRadius);
  }
  return table_ != nullptr ? SampleTable(xs, ys) : SumDirect(xs, ys);
}

PixelARGB8 SourceSampler::SumDirect(const AxisSpan& xs,
                                    const AxisSpan& ys) const {
  Sums sums{};
  for (size_t b = 0; b < 3; ++b) {
    for (uint32_t y = ys.bound[b]; y < ys.bound[b + 1]; ++y) {
      for (size_t a = 0; a < 3; ++a) {
        const uint64_t w = uint64_t{xs.weight[a]} * ys.weight[b];
        for (uint32_t x = xs.bound[a]; x < xs.bound[a + 1]; ++x) {
          const uint8_t* p =
              PixelAddress(static_cast<int32_t>(x), static_cast<int32_t>(y));
          const uint64_t wa = w * p[0];
          sums[0] += wa;
          sums[1] += wa * p[1];
          sums[2] += wa * p[2];
          sums[3] += wa * p[3];
        }
      }
    }
  }
  return Average(sums, uint64_t{xs.extent} * ys.extent);
}

// Entry (i, j) of the table, at row j and column i, sums the pixels left of
// column i and above row j; row 0 and column 0 are zero. Two passes over bands
// of columns: the first sums each band's part of every row, the second gives
// each band its row offsets from those sums and writes its columns from top
// to bottom, carrying the column sums in a small buffer of its own. The table
// is written once, with streaming stores, and never read back while built.
void SourceSampler::BuildTable(unsigned threads) const {
  if (data_ == nullptr) {
    return;
  }
  const uint64_t width = static_cast<uint64_t>(width_);
  const uint64_t height = static_cast<uint64_t>(height_);
  const uint64_t stride = width + 1;
  const uint64_t entries = stride * (height + 1);  // < 2^62
  const unsigned bands = BandCount(threads, width * height, width);
  // After the table, in the same memory: each band's sums of every row
  // ([band][row]), then the column sums that the bands carry down, each
  // its own columns. Both fewer than 2^62 entries, so the total fits.
  const uint64_t rowSumsAt = entries;
  const uint64_t columnsAt = rowSumsAt + uint64_t{bands} * height;
  const uint64_t used = columnsAt + width;
  if (used > std::numeric_limits<size_t>::max() / sizeof(Entry)) {
    return;
  }
  try {
    // Every entry is written below, so memory that held another table
    // serves as well as new memory.
    if (tableMemory_.bytes < used * sizeof(Entry)) {
      tableMemory_ = TableMemory{};  // released before the new one is taken
      tableMemory_ = AllocateTable(used);
    }
  } catch (const std::bad_alloc&) {
    return;  // area samples fall back to summing the pixels
  }
  Entry* const t = tableMemory_.storage.get();
  Entry* const rowSums = t + rowSumsAt;
  Entry* const columnSums = t + columnsAt;
  std::fill_n(t, stride, Entry{});
  const auto bandBegin = [&](unsigned band) { return width * band / bands; };

  RunBands(bands, [&](unsigned band) {
    // Fault in a contiguous share of the table now: the column bands below
    // would otherwise all fault in the same pages at once and queue on the
    // kernel's page-table locks.
    constexpr uint64_t kEntriesPerPage = 4096 / sizeof(Entry);
    for (uint64_t k = entries * band / bands; k < entries * (band + 1) / bands;
         k += kEntriesPerPage) {
      t[k] = Entry{};
    }
    const uint64_t begin = bandBegin(band);
    const uint64_t end = bandBegin(band + 1);
    for (uint64_t j = 0; j < height; ++j) {
      const uint8_t* p =
          PixelAddress(static_cast<int32_t>(begin), static_cast<int32_t>(j));
      __m128i sum = _mm_setzero_si128();
      for (uint64_t i = begin; i < end; ++i, p += 4) {
        sum = _mm_add_epi32(sum, PixelTerms(p));
      }
      Store(rowSums[band * height + j], sum);
    }
  });

  RunBands(bands, [&](unsigned band) {
    const uint64_t begin = bandBegin(band);
    const uint64_t end = bandBegin(band + 1);
    Entry* const columns = columnSums + begin;
    std::fill_n(columns, end - begin, Entry{});
    for (uint64_t j = 0; j < height; ++j) {
      __m128i run = _mm_setzero_si128();
      for (unsigned left = 0; left < band; ++left) {
        run = _mm_add_epi32(run, Load(rowSums[left * height + j]));
      }
      const uint8_t* p =
          PixelAddress(static_cast<int32_t>(begin), static_cast<int32_t>(j));
      Entry* out = t + (j + 1) * stride + begin;
      Entry* column = columns;
      if (band == 0) {
        Stream(*out++, _mm_setzero_si128());
      } else {
        ++out;
      }
      for (uint64_t i = begin; i < end; ++i, p += 4, ++out, ++column) {
        run = _mm_add_epi32(run, PixelTerms(p));
        const __m128i sum = _mm_add_epi32(Load(*column), run);
        Store(*column, sum);
        Stream(*out, sum);
      }
    }
    _mm_sfence();  // this band's streamed stores land before it counts as done
  });
  tableStride_ = stride;
  table_ = t;
}

}  // namespace standin
