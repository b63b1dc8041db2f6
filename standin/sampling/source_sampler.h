// Point and area sampling of one source buffer, as the host's sample callback
// answers it.
//
// Positions and radii are 16.16 source pixels; pixel (i, j) is centred on the
// integer point (i, j) and covers [i - 0.5, i + 0.5] x [j - 0.5, j + 0.5].
// Everything outside the buffer is transparent black.
//
// - Both radii <= 0: the nearest pixel, floor(x + 0.5) per axis, returned as
//   it is stored.
// - Otherwise the exact average over the box [x - rx, x + rx] x
//   [y - ry, y + ry], each pixel weighted by the part of it the box covers. An
//   axis whose radius is <= 0 is point-sampled (weight 1 on its nearest
//   column or row). Alpha is the mean over the whole box; colour is weighted
//   by alpha (so transparent pixels lend no colour, and edges get no dark
//   fringe) and is 0 where the box holds no alpha at all. Every channel is
//   rounded to the nearest value, halves up, so a faint box can come back
//   with alpha 0 and a colour. The arithmetic is exact.
// - Radii above kMaxRadius are treated as kMaxRadius.
//
// Large area samples read a summed-area table of the buffer: 16 bytes for
// each pixel plus one guard row and column, built once, on the first sample
// of a box more than three pixels across or by PrepareAreaSampling(). Each
// of them then costs 16 table reads whatever its size. Boxes at most three
// pixels across (the commonest ones of a card near full size) are summed
// from their pixels instead, so that a frame of only such boxes builds no
// table. Large boxes ask the cache early for the table entries of the box
// foreseen a few samples on along the row (the last one's position is kept
// per thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

#include "host/effect_api.h"

namespace standin {

// Answers the host's sample callback for one source buffer (8-bit ARGB,
// straight alpha, layout of host/effect_api.h's PixelBuffer; rowBytes may be
// negative). The buffer must outlive the sampler and not change while it
// lives; the sampler keeps a reference to the record, so source() is the
// caller's own record.
class SourceSampler {
 public:
  // The largest radius honoured, 64 source pixels in 16.16; the bounds that
  // keep the table arithmetic exact rest on it.
  static constexpr int32_t kMaxRadius = 64 * FIXED_ONE;

  // Which instructions sum the small boxes: the widest the processor has
  // (four-lane ones where it has them), or two-lane ones only, as on a
  // processor without the wider ones.
  enum class Lanes { kWidest, kTwo };

  explicit SourceSampler(const PixelBuffer& source,
                         Lanes lanes = Lanes::kWidest);  // cheap
  ~SourceSampler();
  SourceSampler(const SourceSampler&) = delete;
  SourceSampler& operator=(const SourceSampler&) = delete;

  // Thread-safe; may be called from many threads at once.
  PixelARGB8 Sample(int32_t xFixed, int32_t yFixed, int32_t xRadius,
                    int32_t yRadius) const;
  // The same as Sample() with a radius > 0. The first box that needs the
  // table builds it with this many threads (as PrepareAreaSampling()).
  PixelARGB8 SampleArea(int32_t xFixed, int32_t yFixed, int32_t xRadius,
                        int32_t yRadius, unsigned tableThreads = 0) const;
  // The same as Sample() with both radii <= 0: the nearest pixel.
  PixelARGB8 PointSample(int32_t xFixed, int32_t yFixed) const {
    return NearestPixel(source_, xFixed, yFixed);
  }
  // The nearest pixel of any buffer: floor(position + 0.5) per axis,
  // transparent black outside (and for a buffer without pixels).
  static PixelARGB8 NearestPixel(const PixelBuffer& buffer, int32_t xFixed,
                                 int32_t yFixed) {
    // The bias keeps the shifted value non-negative for every position.
    constexpr int64_t kBias = (int64_t{1} << 40) + FIXED_ONE / 2;
    constexpr int64_t kUnbias = int64_t{1} << (40 - FIXED_SHIFT);
    const int64_t x = ((int64_t{xFixed} + kBias) >> FIXED_SHIFT) - kUnbias;
    const int64_t y = ((int64_t{yFixed} + kBias) >> FIXED_SHIFT) - kUnbias;
    if (x < 0 || y < 0 || x >= buffer.width || y >= buffer.height ||
        buffer.data == nullptr) {
      return PixelARGB8{};
    }
    PixelARGB8 p;
    std::memcpy(
        &p,
        static_cast<const uint8_t*>(buffer.data) + y * buffer.rowBytes + 4 * x,
        sizeof p);
    return p;
  }
  // Builds the area-sampling tables now instead of at the first area sample.
  void PrepareAreaSampling() const;
  // The same with the work split among exactly this many threads (at most
  // one a column; 0 = as many as there are processors to run on and the size
  // pays for).
  void PrepareAreaSampling(unsigned threads) const {
    // The flag spares every later sample the full once-call.
    if (!tableSettled_.load(std::memory_order_acquire)) [[unlikely]] {
      SettleTable(threads);
    }
  }
  const PixelBuffer& source() const { return source_; }

  // The same result as Sample(), summed straight from the pixels (cost grows
  // with the box). Used when there is no memory for the table.
  PixelARGB8 SampleDirect(int32_t xFixed, int32_t yFixed, int32_t xRadius,
                          int32_t yRadius) const;
  // Builds the table if need be; false when there was no memory for it (area
  // samples then sum the pixels).
  bool HasAreaTable() const;
  // Bytes held by the table (0 while there is none).
  uint64_t AreaTableBytes() const;

  struct TableEntry;  // running sums of alpha and alpha-weighted colour
  struct AxisSpan;    // the columns (or rows) a box covers, with weights

 private:
  // The table's storage: aligned to large pages where the system has them,
  // so that its rows, far apart, do not each need a page-table walk.
  struct TableStorage {
    void operator()(TableEntry* entries) const noexcept;
  };
  using Table = std::unique_ptr<TableEntry[], TableStorage>;

 public:
  // A table's memory, handed from the sampler of one source to the next
  // one's: a video's frames then build their tables in the same memory
  // instead of taking (and faulting in) a frame's worth of new memory each.
  struct TableMemory {
    Table storage;
    size_t bytes = 0;
  };
  // The memory of this sampler's table (or of the one it was given and did
  // not use); the sampler keeps no table afterwards.
  TableMemory ReleaseTableMemory();
  // Memory for this sampler's table, used if it is large enough.
  void ReuseTableMemory(TableMemory memory);

 private:
  void SettleTable(unsigned threads) const;
  void BuildTable(unsigned threads) const;
  const uint8_t* PixelAddress(int32_t x, int32_t y) const {
    return data_ + int64_t{y} * rowBytes_ + 4 * int64_t{x};
  }
  [[gnu::noinline]] PixelARGB8 SampleLarge(int32_t xFixed, int32_t yFixed,
                                           int32_t xRadius, int32_t yRadius,
                                           unsigned tableThreads) const;
  PixelARGB8 SampleTable(const AxisSpan& xs, const AxisSpan& ys) const;
  void PrefetchAhead(int32_t xFixed, int32_t yFixed, int32_t xRadius,
                     int32_t yRadius) const;
  PixelARGB8 SumDirect(const AxisSpan& xs, const AxisSpan& ys) const;

  const PixelBuffer& source_;
  const uint8_t* data_;  // null when the buffer holds no pixels
  int64_t rowBytes_;
  int32_t width_;
  int32_t height_;
  bool avx2_;  // small boxes are summed with four-lane instructions

  // Filled once under tableOnce_, read-only afterwards.
  mutable std::once_flag tableOnce_;
  mutable std::atomic<bool> tableSettled_ = false;
  static TableMemory AllocateTable(uint64_t entries);

  // The memory the table is built in: given by ReuseTableMemory() or taken
  // by BuildTable(); table_ points into it once the table is built.
  mutable TableMemory tableMemory_;
  mutable const TableEntry* table_ = nullptr;
  mutable uint64_t tableStride_ = 0;  // entries per table row: width + 1
};

}  // namespace standin
