#include "standin/source_sampler.h"

#include <algorithm>
#include <array>
#include <limits>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

// Why the table arithmetic is exact.
//
// Units: lengths are in 2^-16 source pixels, so a pixel is 65536 long and a
// box axis 2r <= 2 * kMaxRadius = 2^23 long. An area-sampled axis meets at
// most 2^23 / 65536 + 1 = 129 columns (rows): a partly covered first one, at
// most 127 fully covered inner ones, and a partly covered last one. Each
// column's weight is the length of its covered part, 1..65536; a point-sampled
// axis is one column of weight 1 and total length 1.
//
// The table holds, per channel, the sums v = a, a*r, a*g, a*b (each <= 255^2
// = 65025) over all pixels above and left of an entry, modulo 2^32. A
// rectangle's sum comes out of four entries by additions and subtractions that
// are exact modulo 2^32, so it is exact whenever its true value is below 2^32.
// The largest rectangle of the 3 x 3 partition is the inner part, at most 127
// x 127 pixels: 127^2 * 65025 = 1 048 788 225 < 2^32.
//
// The weighted total is sum(wx * wy * v) over the covered pixels, at most
// (sum wx) * (sum wy) * 65025 <= 2^23 * 2^23 * 65025 < 2^62; every partial sum
// of these non-negative terms is smaller still, so 64 bits hold them all. The
// rounding divisions form 2 * N + D: for alpha N <= 255 * A with the box area A
// <= 2^46; for a colour N <= 255 * S with S, the alpha total, < 2^54; both
// stay below 2^63.

namespace standin {

struct alignas(16) SourceSampler::TableEntry {
  std::array<uint32_t, 4> v;  // alpha, alpha * red, alpha * green, alpha * blue
};

// Columns (or rows) in table indices, clipped to the buffer: [bound[k],
// bound[k + 1]) has weight[k]. extent is the box's length on this axis before
// clipping, so that the outside counts as transparent.
struct SourceSampler::AxisSpan {
  std::array<uint32_t, 4> bound;
  std::array<uint64_t, 3> weight;
  uint64_t extent;
};

namespace {

using Span = SourceSampler::AxisSpan;
using Sums = std::array<uint64_t, 4>;

constexpr int64_t kPixel = 65536;
constexpr int64_t kHalfPixel = 32768;

// floor(v / 65536) without shifting a negative value.
int64_t FloorPixel(int64_t v) {
  return v >= 0 ? v / kPixel : -((-v - 1) / kPixel) - 1;
}

uint32_t ClipIndex(int64_t index, int32_t size) {
  return static_cast<uint32_t>(std::clamp<int64_t>(index, 0, size));
}

Span MakeSpan(int32_t position, int32_t radius, int32_t size) {
  std::array<int64_t, 4> bound{};
  Span span{};
  if (radius <= 0) {
    const int64_t nearest = FloorPixel(int64_t{position} + kHalfPixel);
    bound = {nearest, nearest + 1, nearest + 1, nearest + 1};
    span.weight = {1, 0, 0};
    span.extent = 1;
  } else {
    const int64_t r = std::min(radius, SourceSampler::kMaxRadius);
    // Shifted by half a pixel, column i covers [65536 i, 65536 (i + 1)).
    const int64_t low = int64_t{position} - r + kHalfPixel;
    const int64_t high = int64_t{position} + r + kHalfPixel;
    const int64_t first = FloorPixel(low);
    const int64_t last = FloorPixel(high - 1);
    if (first == last) {
      bound = {first, first + 1, first + 1, first + 1};
      span.weight = {static_cast<uint64_t>(high - low), 0, 0};
    } else {
      bound = {first, first + 1, last, last + 1};
      span.weight = {static_cast<uint64_t>((first + 1) * kPixel - low),
                     static_cast<uint64_t>(kPixel),
                     static_cast<uint64_t>(high - last * kPixel)};
    }
    span.extent = static_cast<uint64_t>(2 * r);
  }
  for (size_t k = 0; k < bound.size(); ++k) {
    span.bound[k] = ClipIndex(bound[k], size);
  }
  return span;
}

bool IsEmpty(const Span& span) { return span.bound[0] == span.bound[3]; }

// Nearest integer to n / d, halves up; d > 0 and 2 n + d < 2^64.
uint8_t RoundedQuotient(uint64_t n, uint64_t d) {
  return static_cast<uint8_t>((2 * n + d) / (2 * d));
}

PixelARGB8 Average(const Sums& sums, uint64_t area) {
  const uint64_t alphaSum = sums[0];
  if (alphaSum == 0) {
    return PixelARGB8{};
  }
  return PixelARGB8{
      RoundedQuotient(alphaSum, area), RoundedQuotient(sums[1], alphaSum),
      RoundedQuotient(sums[2], alphaSum), RoundedQuotient(sums[3], alphaSum)};
}

// Runs work(0) .. work(count - 1), side by side where threads can be had.
template <typename Work>
void RunBands(unsigned count, const Work& work) {
  std::vector<std::jthread> helpers;
  helpers.reserve(count);
  for (unsigned band = 1; band < count; ++band) {
    try {
      helpers.emplace_back([&work, band] { work(band); });
    } catch (const std::system_error&) {
      work(band);  // no thread to be had: do it here
    }
  }
  work(0);
}  // the helpers join here

// Enough pixels per thread that starting it pays.
constexpr uint64_t kPixelsPerBand = uint64_t{1} << 15;

unsigned BandCount(uint64_t pixels, uint64_t lines) {
  const uint64_t hardware = std::max(1u, std::thread::hardware_concurrency());
  const uint64_t wanted = std::max<uint64_t>(1, pixels / kPixelsPerBand);
  return static_cast<unsigned>(std::min({hardware, wanted, lines}));
}

}  // namespace

SourceSampler::SourceSampler(const PixelBuffer& source)
    : source_(source),
      data_(nullptr),
      rowBytes_(source.rowBytes),
      width_(0),
      height_(0) {
  if (source.data != nullptr && source.width > 0 && source.height > 0) {
    data_ = static_cast<const uint8_t*>(source.data);
    width_ = source.width;
    height_ = source.height;
  }
}

SourceSampler::~SourceSampler() = default;

const PixelBuffer& SourceSampler::source() const { return source_; }

const uint8_t* SourceSampler::PixelAddress(int32_t x, int32_t y) const {
  return data_ + int64_t{y} * rowBytes_ + 4 * int64_t{x};
}

PixelARGB8 SourceSampler::Sample(int32_t xFixed, int32_t yFixed,
                                 int32_t xRadius, int32_t yRadius) const {
  if (data_ == nullptr) {
    return PixelARGB8{};
  }
  if (xRadius <= 0 && yRadius <= 0) {
    return PointSample(xFixed, yFixed);
  }
  PrepareAreaSampling();
  const Span xs = MakeSpan(xFixed, xRadius, width_);
  const Span ys = MakeSpan(yFixed, yRadius, height_);
  return table_ ? SampleTable(xs, ys) : SumDirect(xs, ys);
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

void SourceSampler::PrepareAreaSampling() const {
  std::call_once(tableOnce_, [this] { BuildTable(); });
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

PixelARGB8 SourceSampler::PointSample(int32_t xFixed, int32_t yFixed) const {
  const int64_t x = FloorPixel(int64_t{xFixed} + kHalfPixel);
  const int64_t y = FloorPixel(int64_t{yFixed} + kHalfPixel);
  if (x < 0 || x >= width_ || y < 0 || y >= height_) {
    return PixelARGB8{};
  }
  const uint8_t* p =
      PixelAddress(static_cast<int32_t>(x), static_cast<int32_t>(y));
  return PixelARGB8{p[0], p[1], p[2], p[3]};
}

PixelARGB8 SourceSampler::SampleTable(const AxisSpan& xs,
                                      const AxisSpan& ys) const {
  if (IsEmpty(xs) || IsEmpty(ys)) {
    return PixelARGB8{};
  }
  // strips[k][a]: the sums over columns [xs.bound[a], xs.bound[a + 1]) and
  // all rows above ys.bound[k], modulo 2^32.
  std::array<std::array<std::array<uint32_t, 4>, 3>, 4> strips;
  for (size_t k = 0; k < 4; ++k) {
    const TableEntry* row = table_.get() + ys.bound[k] * tableStride_;
    for (size_t a = 0; a < 3; ++a) {
      const TableEntry& left = row[xs.bound[a]];
      const TableEntry& right = row[xs.bound[a + 1]];
      for (size_t c = 0; c < 4; ++c) {
        strips[k][a][c] = right.v[c] - left.v[c];
      }
    }
  }
  Sums sums{};
  for (size_t b = 0; b < 3; ++b) {
    Sums band{};
    for (size_t a = 0; a < 3; ++a) {
      for (size_t c = 0; c < 4; ++c) {
        // Exact: a rectangle of the partition sums to less than 2^32.
        const uint32_t rect = strips[b + 1][a][c] - strips[b][a][c];
        band[c] += xs.weight[a] * rect;
      }
    }
    for (size_t c = 0; c < 4; ++c) {
      sums[c] += ys.weight[b] * band[c];
    }
  }
  return Average(sums, xs.extent * ys.extent);
}

PixelARGB8 SourceSampler::SumDirect(const AxisSpan& xs,
                                    const AxisSpan& ys) const {
  Sums sums{};
  for (size_t b = 0; b < 3; ++b) {
    for (uint32_t y = ys.bound[b]; y < ys.bound[b + 1]; ++y) {
      for (size_t a = 0; a < 3; ++a) {
        const uint64_t w = xs.weight[a] * ys.weight[b];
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
  return Average(sums, xs.extent * ys.extent);
}

void SourceSampler::BuildTable() const {
  if (data_ == nullptr) {
    return;
  }
  const uint64_t width = static_cast<uint64_t>(width_);
  const uint64_t height = static_cast<uint64_t>(height_);
  const uint64_t stride = width + 1;
  const uint64_t entries = stride * (height + 1);  // < 2^62
  if (entries > std::numeric_limits<size_t>::max() / sizeof(TableEntry)) {
    return;
  }
  std::unique_ptr<TableEntry[]> table;
  try {
    table = std::make_unique_for_overwrite<TableEntry[]>(entries);
  } catch (const std::bad_alloc&) {
    return;  // area samples fall back to summing the pixels
  }
  TableEntry* const t = table.get();
  std::fill_n(t, stride, TableEntry{});

  // Row pass: entry (i + 1) of table row (j + 1) sums pixels 0..i of row j.
  const unsigned rowBands = BandCount(width * height, height);
  RunBands(rowBands, [&](unsigned band) {
    const uint64_t begin = height * band / rowBands;
    const uint64_t end = height * (band + 1) / rowBands;
    for (uint64_t j = begin; j < end; ++j) {
      const uint8_t* p = PixelAddress(0, static_cast<int32_t>(j));
      TableEntry* out = t + (j + 1) * stride;
      uint32_t sa = 0, sr = 0, sg = 0, sb = 0;
      out[0] = TableEntry{};
      for (uint64_t i = 0; i < width; ++i, p += 4) {
        const uint32_t a = p[0];
        sa += a;
        sr += a * p[1];
        sg += a * p[2];
        sb += a * p[3];
        out[i + 1].v = {sa, sr, sg, sb};
      }
    }
  });

  // Column pass: add each table row into the one below, in bands of columns
  // (whole cache lines of four entries each).
  const uint64_t lines = (stride + 3) / 4;
  const unsigned columnBands = BandCount(width * height, lines);
  RunBands(columnBands, [&](unsigned band) {
    const uint64_t begin = std::min(stride, lines * band / columnBands * 4);
    const uint64_t end = std::min(stride, lines * (band + 1) / columnBands * 4);
    for (uint64_t j = 1; j <= height; ++j) {
      const TableEntry* above = t + (j - 1) * stride;
      TableEntry* row = t + j * stride;
      for (uint64_t i = begin; i < end; ++i) {
        for (size_t c = 0; c < 4; ++c) {
          row[i].v[c] += above[i].v[c];
        }
      }
    }
  });

  tableStride_ = stride;
  table_ = std::move(table);
}

}  // namespace standin
