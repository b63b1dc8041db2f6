/*
 * Averages several renders of one frame into a single picture. RenderMotionBlurred takes the
 * moments from SubFrameTimes, renders each and hands it to an accumulator, whose Add widens the
 * covered box and sums the pixels, and whose Result divides the sums. The accumulator keeps two
 * boxes: the union the sub-frames have reached and a possibly larger allocation that the sums are
 * indexed by. For each frame the order is Reset, Add per sub-frame, then Result.
 */
#include "tool/blur/motion_blur.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>

#include "standin/threads/parallel_for.h"
#include "standin/threads/processors.h"

namespace orvane::tool {
namespace {

// Text for error messages without trailing zeros: 180 becomes "180.000000", then "180.", then
// "180", while 0.5 stays "0.5". Text such as "nan" has no zeros to lose and passes unchanged.
std::string Number(double value) {
  std::string text = std::to_string(value);
  text.erase(text.find_last_not_of('0') + 1);
  if (text.back() == '.') {
    text.pop_back();
  }
  return text;
}

// (sum + divisor / 2) / divisor: the nearest integer, halves rounded up.
uint32_t RoundedQuotient(uint32_t sum, uint32_t divisor) {
  // The divisor must not be 0. Five over two gives (5 + 1) / 2 = 3.
  return (sum + divisor / 2) / divisor;
}

uint8_t Channel(uint32_t value) {
  return static_cast<uint8_t>(std::min<uint32_t>(value, 255));
}

// As many as the host uses for its rows.
int Threads(const BlurLimits& limits) {
  return limits.threads > 0 ? limits.threads : standin::AvailableProcessors();
}

// Below this many pixels a pass is not worth starting threads for.
constexpr int64_t kParallelPixels = int64_t{1} << 16;

// Calls work(y) for every row y in [0, rows), side by side when the pass is
// large.
template <typename Work>
void ForEachRow(int64_t rows, int64_t pixels, int threads, const Work& work) {
  // Rows may run at the same time, so work(y) must write only to its own row. A pass of 256 x 256
  // pixels already reaches the threshold.
  standin::ParallelFor(
      rows, {.threads = pixels < kParallelPixels ? 1 : threads}, work);
}

}  // namespace

void CheckShutter(const Shutter& shutter) {
  if (shutter.samples < 1 || shutter.samples > kMaxMotionBlurSamples) {
    throw std::invalid_argument("--motion-blur " +
                                std::to_string(shutter.samples) +
                                ": the number of sub-frames must be 1 to " +
                                std::to_string(kMaxMotionBlurSamples));
  }
  // NaN compares false against both bounds, so only the isfinite test stops it.
  if (!std::isfinite(shutter.angle) || shutter.angle < 0 ||
      shutter.angle > kMaxShutterAngle) {
    throw std::invalid_argument("--shutter " + Number(shutter.angle) +
                                ": the shutter angle must be 0 to " +
                                Number(kMaxShutterAngle) + " degrees");
  }
  // An unset phase needs no check: with the angle at most 720, the default of -angle / 2 lies
  // between -360 and 0.
  if (shutter.phase &&
      (!std::isfinite(*shutter.phase) || *shutter.phase < -kMaxShutterPhase ||
       *shutter.phase > kMaxShutterPhase)) {
    throw std::invalid_argument("--shutter-phase " + Number(*shutter.phase) +
                                ": the shutter phase must be " +
                                Number(-kMaxShutterPhase) + " to " +
                                Number(kMaxShutterPhase) + " degrees");
  }
}

std::vector<double> SubFrameTimes(double frame, const Shutter& shutter) {
  CheckShutter(shutter);
  const double phase = shutter.phase.value_or(-shutter.angle / 2);
  std::vector<double> times;
  times.reserve(static_cast<size_t>(shutter.samples));
  for (int k = 0; k < shutter.samples; ++k) {
    // Frame 10 with angle 180, default phase and 4 samples gives slices 0.125, 0.375, 0.625 and
    // 0.875, hence times 9.8125, 9.9375, 10.0625 and 10.1875.
    const double slice = (k + 0.5) / shutter.samples;
    times.push_back(frame + (phase + shutter.angle * slice) / 360.0);
  }
  return times;
}

BlurAccumulator::BlurAccumulator(BlurLimits limits, int expectedCount)
    : limits_(limits), expectedCount_(expectedCount) {}

bool BlurAccumulator::Box::contains(const Box& other) const {
  return other.left >= left && other.top >= top && other.right <= right &&
         other.bottom <= bottom;
}

BlurAccumulator::Box BlurAccumulator::Union(const Box& a, const Box& b) {
  // An empty box sits at (0, 0) by default; taking its sides into the minimum and maximum would
  // stretch the union to that point. Only a is tested, so b must not be empty.
  if (a.empty()) {
    return b;
  }
  return {std::min(a.left, b.left), std::min(a.top, b.top),
          std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

void BlurAccumulator::CheckUnion(const Box& box) const {
  const std::string size =
      std::to_string(box.width()) + " x " + std::to_string(box.height());
  // The sides are tested before the area, so the product below is taken only when both are at most
  // 30000 and cannot overflow.
  if (box.width() > kMaxBlurSide || box.height() > kMaxBlurSide) {
    throw BlurError("the motion-blurred frame would be " + size +
                    " pixels, more than " + std::to_string(kMaxBlurSide) +
                    " in a side");
  }
  if (box.width() * box.height() > limits_.maxPixels) {
    throw BlurError("the host cannot provide a motion-blurred frame of " +
                    size + " pixels");
  }
}

// The box to allocate when the union outgrows the allocation: every side
// that moved goes on as far again for each sub-frame still to come, unless
// that passes the limits.
BlurAccumulator::Box BlurAccumulator::WithRoom(const Box& grown) const {
  if (allocated_.empty()) {
    return grown;
  }
  // Sub-frames still to come after this one; one when that is not known.
  const int64_t ahead =
      expectedCount_ > 0 ? std::max(0, expectedCount_ - count_ - 1) : 1;
  // The old allocation stays covered because Reallocate copies its rows whole.
  const Box needed = Union(allocated_, grown);
  Box room = needed;
  // Here union_ is still the union before this sub-frame. If its right side was 100, grown reaches
  // 110 and 6 more sub-frames are due, room goes to 170; a side that did not move gets nothing
  // extra.
  room.left -= (union_.left - grown.left) * ahead;
  room.right += (grown.right - union_.right) * ahead;
  room.top -= (union_.top - grown.top) * ahead;
  room.bottom += (grown.bottom - union_.bottom) * ahead;
  // Too long a side gives up the extra room on that axis only; too large an area gives it up on
  // both.
  if (room.width() > kMaxBlurSide) {
    room.left = needed.left;
    room.right = needed.right;
  }
  if (room.height() > kMaxBlurSide) {
    room.top = needed.top;
    room.bottom = needed.bottom;
  }
  return room.width() * room.height() > limits_.maxPixels ? needed : room;
}

void BlurAccumulator::Buffer::Reserve(size_t count) {
  if (count > capacity) {
    sums.reset();  // the old sums go before the new ones come
    // Set to 0 first, so that a failed allocation leaves a buffer that claims no room.
    capacity = 0;
    sums = std::make_unique_for_overwrite<Sum[]>(count);
    capacity = count;
  }
}

// Emptying allocated_ makes the next non-empty sub-frame overwrite the sums left in memory instead
// of adding to them.
void BlurAccumulator::Reset(int expectedCount) {
  expectedCount_ = expectedCount;
  count_ = 0;
  union_ = {};
  allocated_ = {};
}

// Moves the sums into a larger box, which must contain the old one. The spare memory is reserved
// before any member describing the current sums changes, so a failed allocation leaves those
// intact.
void BlurAccumulator::Reallocate(const Box& box) {
  spare_.Reserve(static_cast<size_t>(box.width() * box.height()));
  Sum* const sums = spare_.sums.get();
  const Box old = allocated_;
  const bool copy = !old.empty();
  const auto row = [&](int64_t y) {
    Sum* to = sums + y * box.width();
    const int64_t oldY = y + box.top - old.top;
    // Rows and margins outside the old box start at zero, which is what the earlier sub-frames
    // contribute there as transparent black.
    if (!copy || oldY < 0 || oldY >= old.height()) {
      std::fill(to, to + box.width(), Sum{});
      return;
    }
    const Sum* from = current_.sums.get() + oldY * old.width();
    std::fill(to, to + (old.left - box.left), Sum{});
    std::copy(from, from + old.width(), to + (old.left - box.left));
    std::fill(to + (old.right - box.left), to + box.width(), Sum{});
  };
  ForEachRow(box.height(), box.width() * box.height(), Threads(limits_), row);
  // The old memory becomes the spare and serves the next growth if it is large enough.
  std::swap(current_, spare_);
  allocated_ = box;
}

void BlurAccumulator::Add(const PlacedImage& subFrame) {
  if (count_ >= kMaxMotionBlurSamples) {
    throw BlurError("more than " + std::to_string(kMaxMotionBlurSamples) +
                    " sub-frames in one frame");
  }
  const standin::Image& image = subFrame.image;
  // Negative sizes are refused before the casts, which would turn them into huge values.
  // Accumulate relies on the pixel count, as it indexes without bounds checks.
  if (image.width < 0 || image.height < 0 ||
      image.pixels.size() != static_cast<size_t>(image.width) *
                                 static_cast<size_t>(image.height)) {
    throw std::invalid_argument("a sub-frame's size does not match its pixels");
  }
  // A 20 x 10 image with origin (5, 3) covers -5 to 15 across and -3 to 7 down. Widening comes
  // before the negation, since the lowest int32_t has no positive counterpart.
  const Box box{-int64_t{subFrame.originX}, -int64_t{subFrame.originY},
                image.width - int64_t{subFrame.originX},
                image.height - int64_t{subFrame.originY}};
  // An empty sub-frame adds no sums but is still counted below, so it fades the others.
  if (!box.empty()) {
    const Box grown = Union(union_, box);
    // Checked before anything is changed, so a refused sub-frame leaves the earlier sums usable.
    CheckUnion(grown);
    const bool first = allocated_.empty();
    if (first) {
      // The first box exactly, every sum written by the pass below.
      current_.Reserve(static_cast<size_t>(box.width() * box.height()));
      allocated_ = box;
    } else if (!allocated_.contains(grown)) {
      Reallocate(WithRoom(grown));
    }
    // Updated only after WithRoom, which measures the motion from the previous union.
    union_ = grown;
    Accumulate(image, box, first);
  }
  ++count_;
}

void BlurAccumulator::Accumulate(const standin::Image& image, const Box& box,
                                 bool fresh) {
  const int64_t column = box.left - allocated_.left;
  const int64_t top = box.top - allocated_.top;
  const int64_t stride = allocated_.width();
  const int64_t width = box.width();
  const auto row = [&](int64_t y) {
    const PixelARGB8* in = image.pixels.data() + y * width;
    Sum* out = current_.sums.get() + (y + top) * stride + column;
    for (int64_t x = 0; x < width; ++x) {
      const PixelARGB8 p = in[x];
      Sum& s = out[x];
      if (fresh) {
        s = Sum{};
      }
      if (p.alpha != 0) {
        // Zero alpha means the sums hold plain colours. After a transparent red of 200, a pixel of
        // red 100 and alpha 128 must leave 12800, not 13000.
        if (s.alpha == 0) {
          s = Sum{};  // the plain colours give way
        }
        s.red += uint32_t{p.red} * p.alpha;
        s.green += uint32_t{p.green} * p.alpha;
        s.blue += uint32_t{p.blue} * p.alpha;
        s.alpha += p.alpha;
      } else if (s.alpha == 0) {
        s.red += p.red;
        s.green += p.green;
        s.blue += p.blue;
      }
    }
  };
  ForEachRow(box.height(), box.height() * width, Threads(limits_), row);
}

PlacedImage BlurAccumulator::Result() const {
  if (count_ == 0) {
    throw std::logic_error("a motion-blurred frame needs a sub-frame");
  }
  PlacedImage result;
  if (union_.empty()) {
    return result;
  }
  result.image = standin::Image::Blank(static_cast<int32_t>(union_.width()),
                                       static_cast<int32_t>(union_.height()));
  // Only the union is read out; room reserved ahead but never reached stays out of the picture.
  const int64_t column = union_.left - allocated_.left;
  const int64_t top = union_.top - allocated_.top;
  const int64_t stride = allocated_.width();
  const int64_t width = union_.width();
  const auto count = static_cast<uint32_t>(count_);
  PixelARGB8* pixels = result.image.pixels.data();
  const auto row = [&](int64_t y) {
    const Sum* in = current_.sums.get() + (y + top) * stride + column;
    PixelARGB8* out = pixels + y * width;
    for (int64_t x = 0; x < width; ++x) {
      const Sum& sum = in[x];
      // Colour is divided by the summed alpha, so it does not darken. Red 200 at alpha 255 in one
      // of two sub-frames gives alpha 128 and red 51000 / 255 = 200.
      const uint32_t divisor = sum.alpha > 0 ? sum.alpha : count;
      out[x] = {Channel(RoundedQuotient(sum.alpha, count)),
                Channel(RoundedQuotient(sum.red, divisor)),
                Channel(RoundedQuotient(sum.green, divisor)),
                Channel(RoundedQuotient(sum.blue, divisor))};
    }
  };
  ForEachRow(union_.height(), union_.height() * width, Threads(limits_), row);
  // Reverses the negation in Add: a union starting at -5 has its origin at 5.
  result.originX = static_cast<int32_t>(-union_.left);
  result.originY = static_cast<int32_t>(-union_.top);
  return result;
}

PlacedImage RenderMotionBlurred(double frame, const Shutter& shutter,
                                const SubFrameRenderer& render,
                                BlurAccumulator& sums) {
  const std::vector<double> times = SubFrameTimes(frame, shutter);
  // This path leaves sums untouched, without even a reset, and the accumulator's size limits are
  // not applied.
  if (times.size() == 1) {
    return render(times.front());  // what the sums would give back exactly
  }
  // Also clears what a frame that failed halfway left behind; the sample count lets the box be
  // sized ahead.
  sums.Reset(shutter.samples);
  for (const double time : times) {
    sums.Add(render(time));
  }
  return sums.Result();
}

PlacedImage RenderMotionBlurred(double frame, const Shutter& shutter,
                                const SubFrameRenderer& render,
                                BlurLimits limits) {
  // The memory lasts for this one frame; a sequence keeps it by passing its own accumulator to the
  // other overload.
  BlurAccumulator sums(limits);
  return RenderMotionBlurred(frame, shutter, render, sums);
}

}  // namespace orvane::tool
