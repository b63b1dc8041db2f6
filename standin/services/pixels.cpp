#include "standin/services/pixels.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "standin/state/call_context.h"
#include "standin/state/host_effect.h"
#include "standin/state/host_errors.h"
#include "standin/threads/parallel_for.h"
#include "standin/threads/processors.h"

namespace standin {
namespace {

constexpr PixelARGB8 kTransparentBlack{0, 0, 0, 0};

ExtentRect WholeBuffer(const PixelBuffer& buffer) {
  return {0, 0, buffer.width, buffer.height};
}

// Right and bottom are exclusive, so rectangles that merely touch share nothing: spans 0 to 10 and
// 10 to 20 give left 10, right 10 and no result.
std::optional<ExtentRect> Intersect(const ExtentRect& a, const ExtentRect& b) {
  const ExtentRect r{std::max(a.left, b.left), std::max(a.top, b.top),
                     std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.right <= r.left || r.bottom <= r.top) {
    return std::nullopt;
  }
  return r;
}

// Reports progress from one thread, never going back; a callback that
// throws is not called again.
class ProgressReporter {
 public:
  ProgressReporter(const ProgressFn& callback, int32_t base, int32_t final,
                   int64_t total)
      : callback_(callback), base_(base), final_(final), total_(total) {}

  // Maps finished rows linearly onto base to final, truncating the step: with base 10, final 20
  // and 4 rows, one finished row gives 10 + 2 = 12. total_ must not be zero, which Iterate ensures
  // by returning early on an empty area.
  void Report(int64_t done) {
    const double span = static_cast<double>(final_) - base_;
    const auto value = static_cast<int32_t>(
        base_ + static_cast<int64_t>(span * static_cast<double>(done) /
                                     static_cast<double>(total_)));
    if (!callback_ || failed_ || (reported_ && value == last_)) {
      return;
    }
    last_ = value;
    reported_ = true;
    try {
      callback_(value, final_);
    } catch (...) {
      failed_ = true;
    }
  }

 private:
  const ProgressFn& callback_;
  int32_t base_;
  int32_t final_;
  int64_t total_;
  int32_t last_ = 0;
  bool reported_ = false;
  bool failed_ = false;
};

// An atomic minimum. A failed exchange reloads current, so the loop ends once value is stored or
// another thread has stored one at least as low.
void LowerTo(std::atomic<int64_t>& target, int64_t value) {
  int64_t current = target.load();
  while (value < current && !target.compare_exchange_weak(current, value)) {
  }
}

int32_t RunRow(const IterateRequest& request, const ExtentRect& area,
               int32_t y) {
  for (int32_t x = area.left; x < area.right; ++x) {
    PixelARGB8* source =
        request.source == nullptr ? nullptr : PixelAt(*request.source, x, y);
    const int32_t result = request.row(request.refcon, x, y, source,
                                       PixelAt(*request.destination, x, y));
    if (result != 0) {
      return result;
    }
  }
  return 0;
}

int ThreadCount(const HostSettings& settings) {
  return settings.threads > 0 ? settings.threads : AvailableProcessors();
}

// Copies and fills this large are split among the host's threads.
constexpr int64_t kPixelsWorthSplitting = int64_t{1} << 18;

// The threshold is 262144 pixels, so a 512 by 512 area may be split and a 512 by 511 one is not.
// Without an effect there are no settings to take a thread count from.
int64_t PixelThreads(EffectRef effect, int64_t pixels) {
  if (effect == nullptr || pixels < kPixelsWorthSplitting) {
    return 1;
  }
  return ThreadCount(effect->settings);
}

// What every row of one iterate needs.
struct IterateWork {
  const IterateRequest& request;
  const ExtentRect& area;
  const CallContext* context;
  // One slot per row, so rows on different threads write without a lock.
  std::vector<int32_t>& results;
  std::atomic<int64_t>& firstFailure;
};

void RunIterateRow(const IterateWork& w, int64_t i) {
  // Rows past a failure need not run; rows before it always do, so the
  // failure found first in row order is the one a serial run meets.
  if (i > w.firstFailure.load(std::memory_order_relaxed)) {
    return;
  }
  const CallScope scope(w.context);  // the callbacks' context on every thread
  const int32_t result =
      RunRow(w.request, w.area, static_cast<int32_t>(w.area.top + i));
  if (result != 0) {
    w.results[static_cast<size_t>(i)] = result;
    LowerTo(w.firstFailure, i);
  }
}

}  // namespace

// There is no bounds check, so x and y must already be clipped. Widening before the multiplication
// keeps large offsets from overflowing 32 bits, and a negative rowBytes steps to lower addresses
// with each row.
PixelARGB8* PixelAt(const PixelBuffer& buffer, int32_t x, int32_t y) {
  auto* bytes = static_cast<std::byte*>(buffer.data);
  const std::ptrdiff_t offset =
      static_cast<std::ptrdiff_t>(y) * buffer.rowBytes +
      static_cast<std::ptrdiff_t>(x) *
          static_cast<std::ptrdiff_t>(sizeof(PixelARGB8));
  return reinterpret_cast<PixelARGB8*>(bytes + offset);
}

std::optional<ExtentRect> ClipToBuffer(const ExtentRect* rect,
                                       const PixelBuffer& buffer) {
  const ExtentRect whole = WholeBuffer(buffer);
  return Intersect(rect == nullptr ? whole : *rect, whole);
}

bool IsUsable(const PixelBuffer* buffer) {
  if (buffer == nullptr || buffer->width < 0 || buffer->height < 0) {
    return false;
  }
  // Empty buffers pass even with null data, since clipping then leaves no pixel to touch.
  if (buffer->width == 0 || buffer->height == 0) {
    return true;
  }
  // Rows may run upwards in memory, so only the size of the stride counts. Widening first keeps
  // the magnitude of the lowest int32_t representable.
  const int64_t rowBytes = std::llabs(static_cast<int64_t>(buffer->rowBytes));
  return buffer->data != nullptr &&
         rowBytes >=
             int64_t{buffer->width} * static_cast<int64_t>(sizeof(PixelARGB8));
}

int32_t Iterate(const IterateRequest& request, const HostSettings& settings) {
  if (request.row == nullptr || !IsUsable(request.destination) ||
      (request.source != nullptr && !IsUsable(request.source))) {
    return kErrBadArgument;
  }
  std::optional<ExtentRect> area =
      ClipToBuffer(request.area, *request.destination);
  if (area && request.source != nullptr) {
    area = Intersect(*area, WholeBuffer(*request.source));
  }
  if (!area) {
    return 0;
  }
  const int64_t rows = int64_t{area->bottom} - area->top;
  std::vector<int32_t> results(static_cast<size_t>(rows), 0);
  std::atomic<int64_t> firstFailure{rows};
  ProgressReporter progress(settings.progress, request.progressBase,
                            request.progressFinal, rows);
  IterateWork work{request, *area, CurrentCall(), results, firstFailure};
  // The calling thread takes rows too, and is the one that reports.
  const auto row = [&work](int64_t i) { RunIterateRow(work, i); };
  ParallelFor(rows,
              {.threads = ThreadCount(settings), .soloTime = settings.soloTime},
              row, [&](int64_t finished) { progress.Report(finished); });
  progress.Report(rows);
  const int64_t failure = firstFailure.load();
  return failure < rows ? results[static_cast<size_t>(failure)] : 0;
}

namespace {

// The bytes a buffer's rows span, as addresses.
struct ByteRange {
  uintptr_t begin;
  uintptr_t end;
};

// data is the address of row 0, which lies highest in memory when rowBytes is negative. Width 2,
// height 3 and rowBytes -16 give span -32 and last 8, so the range runs from base - 32 to base +
// 8.
ByteRange BytesOf(const PixelBuffer& buffer) {
  const auto base = reinterpret_cast<uintptr_t>(buffer.data);
  const int64_t rows = std::max<int64_t>(buffer.height, 1) - 1;
  const int64_t span = static_cast<int64_t>(buffer.rowBytes) * rows;
  const int64_t last = int64_t{buffer.width} * int64_t{sizeof(PixelARGB8)};
  return span < 0 ? ByteRange{base - static_cast<uintptr_t>(-span),
                              base + static_cast<uintptr_t>(last)}
                  : ByteRange{base, base + static_cast<uintptr_t>(span + last)};
}

// Tests the whole buffers, row padding included, not the rectangles being copied, so two separate
// areas of one buffer still count as overlapping.
bool Overlap(const PixelBuffer& a, const PixelBuffer& b) {
  const ByteRange ra = BytesOf(a);
  const ByteRange rb = BytesOf(b);
  return ra.begin < rb.end && rb.begin < ra.end;
}

}  // namespace

int32_t CopyPixels(EffectRef effect, const PixelBuffer* source,
                   PixelBuffer* destination, const ExtentRect* sourceRect,
                   const ExtentRect* destinationRect) {
  if (!IsUsable(source) || !IsUsable(destination)) {
    return kErrBadArgument;
  }
  const auto from = ClipToBuffer(sourceRect, *source);
  const auto to = ClipToBuffer(destinationRect, *destination);
  if (!from || !to) {
    return 0;
  }
  // Nothing is scaled: the smaller width and height win, laid from both clipped corners. Copying
  // 100 by 50 into 80 by 60 moves 80 by 50.
  const int32_t width =
      std::min(from->right - from->left, to->right - to->left);
  const int32_t height =
      std::min(from->bottom - from->top, to->bottom - to->top);
  const size_t rowSize = static_cast<size_t>(width) * sizeof(PixelARGB8);
  const auto copyRow = [&](int64_t i) {
    const auto y = static_cast<int32_t>(i);
    // memmove, because within one buffer a row may be shifted onto part of itself.
    std::memmove(PixelAt(*destination, to->left, to->top + y),
                 PixelAt(*source, from->left, from->top + y), rowSize);
  };
  // Rows side by side only when source and destination do not overlap;
  // overlapping ones are copied top to bottom, one row at a time.
  const bool apart = !Overlap(*source, *destination);
  ParallelFor(
      height,
      {.threads = apart ? PixelThreads(effect, int64_t{width} * height) : 1},
      copyRow);
  return 0;
}

int32_t FillPixels(EffectRef effect, const PixelARGB8* colour,
                   const ExtentRect* rect, PixelBuffer* destination) {
  if (!IsUsable(destination)) {
    return kErrBadArgument;
  }
  const PixelARGB8 value = colour != nullptr   ? *colour
                           : effect != nullptr ? effect->settings.background
                                               : kTransparentBlack;
  const auto area = ClipToBuffer(rect, *destination);
  if (!area) {
    return 0;
  }
  const int32_t width = area->right - area->left;
  const int32_t height = area->bottom - area->top;
  // A colour of four equal bytes (transparent black, opaque white) is a
  // plain memset, the fastest store there is.
  const bool oneByte = value.alpha == value.red && value.red == value.green &&
                       value.green == value.blue;
  const auto fillRow = [&](int64_t i) {
    PixelARGB8* row =
        PixelAt(*destination, area->left, area->top + static_cast<int32_t>(i));
    if (oneByte) {
      std::memset(row, value.alpha,
                  static_cast<size_t>(width) * sizeof(PixelARGB8));
    } else {
      std::fill(row, row + width, value);
    }
  };
  ParallelFor(height,
              {.threads = PixelThreads(effect, int64_t{width} * height)},
              fillRow);
  return 0;
}

int32_t IteratePixels(const HostCallInput* in, int32_t progressBase,
                      int32_t progressFinal, const PixelBuffer* source,
                      const ExtentRect* area, void* refcon, RowFunction row,
                      PixelBuffer* destination) {
  if (in == nullptr || in->effectRef == nullptr) {
    return kErrBadArgument;
  }
  const IterateRequest request{progressBase, progressFinal, source,     area,
                               refcon,       row,           destination};
  // Iterate allocates one result per row; a failed allocation becomes an error code here.
  try {
    return Iterate(request, in->effectRef->settings);
  } catch (const std::bad_alloc&) {
    return kErrOutOfMemory;
  }
}

}  // namespace standin
