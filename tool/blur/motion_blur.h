// Motion blur the way a host gives it to any effect: the frame is rendered at
// several moments spread over the shutter interval and the renders are
// averaged into one picture.
//
// Times. With shutter angle A and phase P (both in degrees; P defaults to
// -A/2, which centres the interval on the frame), sub-frame k of S for frame
// f is taken at
//
//   t = f + (P + A * (k + 0.5) / S) / 360
//
// so 360 degrees is one whole frame and the S moments sit at the centres of
// S equal slices of the interval.
//
// Averaging. Each sub-frame has its own box and origin (the position of the
// layer's pixel (0, 0) inside it). A sub-frame pixel (x, y) is layer position
// (x - originX, y - originY); the blurred frame covers the union of all the
// sub-frames' boxes, and every sub-frame counts as transparent black outside
// its own box. Pixels are averaged with their alpha (premultiplied), so a
// moving edge fades instead of darkening:
//
//   alpha  = round(sum a / S)
//   colour = round(sum (c * a) / sum a)          where sum a > 0
//   colour = round(sum c / S)                    where every a is 0
//
// The sums are exact integers, so S identical sub-frames give back exactly
// the pixel they share, and one sub-frame gives back itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "standin/session/image.h"

namespace orvane::tool {

constexpr int kMaxMotionBlurSamples = 256;
constexpr double kDefaultShutterAngle = 180.0;
constexpr double kMaxShutterAngle = 720.0;
constexpr double kMaxShutterPhase = 360.0;
// The plug-in's own limit on an output side holds for the blurred frame too.
constexpr int32_t kMaxBlurSide = 30000;

struct Shutter {
  int samples = 1;                      // S, 1 to kMaxMotionBlurSamples
  double angle = kDefaultShutterAngle;  // degrees, 0 to kMaxShutterAngle
  std::optional<double> phase;          // degrees; default -angle / 2
};

// Throws std::invalid_argument naming the option at fault.
void CheckShutter(const Shutter& shutter);

// The moments at which frame `frame` is sampled, in order.
std::vector<double> SubFrameTimes(double frame, const Shutter& shutter);

// A rendered picture and where the layer's pixel (0, 0) lies in it.
struct PlacedImage {
  standin::Image image;
  int32_t originX = 0;
  int32_t originY = 0;
};

// A union the host cannot hold, or too many sub-frames; the message is ready
// for the user.
class BlurError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where the sums live and how they are worked.
struct BlurLimits {
  int64_t maxPixels = int64_t{1} << 28;  // the union's area at most
  int threads = 0;                       // rows summed at once; 0: all cores
};

// Sums sub-frames into the union of their boxes, one pass per sub-frame.
// The box grows as sub-frames arrive, with room ahead for the sub-frames
// still to come if the motion goes on as it did (so a steady motion
// reallocates once); nothing is kept of a sub-frame once added.
class BlurAccumulator {
 public:
  // expectedCount: how many sub-frames will come, so that the box can be
  // sized ahead of a steady motion (0: not known).
  explicit BlurAccumulator(BlurLimits limits = {}, int expectedCount = 0);

  // Starts the next frame, keeping the memory of this one (a sequence then
  // sums its frames without asking the system for fresh pages each time).
  void Reset(int expectedCount = 0);

  // Throws BlurError when the union would pass kMaxBlurSide or maxPixels, or
  // after kMaxMotionBlurSamples sub-frames.
  void Add(const PlacedImage& subFrame);

  int count() const { return count_; }

  // The average of everything added so far over the union of the boxes;
  // throws std::logic_error before the first sub-frame.
  PlacedImage Result() const;

 private:
  // Sums for one pixel: alpha and premultiplied colour (c * a). Where every
  // sub-frame so far was transparent, the colour sums hold the plain colours
  // instead, until a sub-frame with alpha replaces them. With at most
  // kMaxMotionBlurSamples terms of at most 255 * 255 none can overflow. Left
  // uninitialised so that a large box is zeroed in parallel rows.
  struct Sum {
    uint32_t red;
    uint32_t green;
    uint32_t blue;
    uint32_t alpha;
  };
  // A box in layer positions, right and bottom exclusive.
  struct Box {
    int64_t left = 0;
    int64_t top = 0;
    int64_t right = 0;
    int64_t bottom = 0;
    int64_t width() const { return right - left; }
    int64_t height() const { return bottom - top; }
    bool empty() const { return width() <= 0 || height() <= 0; }
    bool contains(const Box& other) const;
  };

  static Box Union(const Box& a, const Box& b);
  void CheckUnion(const Box& box) const;
  Box WithRoom(const Box& grown) const;
  void Reallocate(const Box& box);
  // fresh: the sums under the box are not yet initialised.
  void Accumulate(const standin::Image& image, const Box& box, bool fresh);

  BlurLimits limits_;
  int expectedCount_ = 0;
  int count_ = 0;
  // Sums, allocated uninitialised, and how many they can hold.
  struct Buffer {
    std::unique_ptr<Sum[]> sums;
    size_t capacity = 0;
    // Room for at least count sums; what was there is not kept.
    void Reserve(size_t count);
  };

  Box union_;      // the sub-frames' boxes so far
  Box allocated_;  // what current_ covers, row-major; holds union_
  Buffer current_;
  Buffer spare_;  // where the sums go when the box grows
};

// Renders one sub-frame at a time; throws to fail the frame.
using SubFrameRenderer = std::function<PlacedImage(double time)>;

// Renders frame `frame` at every sub-frame time and returns the average.
PlacedImage RenderMotionBlurred(double frame, const Shutter& shutter,
                                const SubFrameRenderer& render,
                                BlurLimits limits = {});
// The same, summing in `sums` (reset first, its memory kept for the next
// frame of a sequence).
PlacedImage RenderMotionBlurred(double frame, const Shutter& shutter,
                                const SubFrameRenderer& render,
                                BlurAccumulator& sums);

}  // namespace orvane::tool
