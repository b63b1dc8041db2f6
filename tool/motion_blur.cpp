/*
 * Renders one motion-blurred frame as the average of several sub-frames rendered at nearby
 * moments. SubFrameTimes spreads those moments over the shutter's opening, and RenderMotionBlurred
 * feeds each rendered picture to a BlurAccumulator. Add places the picture by its origin, lets
 * Cover grow a shared canvas to the union of the boxes, and adds integer colour sums there. Result
 * divides the sums and turns the canvas position back into an origin, so it needs at least one Add
 * before it.
 */
#include "tool/motion_blur.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

namespace standin::tool {
namespace {

// std::to_string writes six decimals, so the trailing zeros go first and then a bare point:
// 180.000000 becomes "180." and then "180", while 22.500000 becomes "22.5".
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
  return (sum + divisor / 2) / divisor;
}

// Clamps before narrowing, since a plain cast would wrap 256 to 0.
uint8_t Channel(uint32_t value) {
  return static_cast<uint8_t>(std::min<uint32_t>(value, 255));
}

}  // namespace

void CheckShutter(const Shutter& shutter) {
  if (shutter.samples < 1 || shutter.samples > kMaxMotionBlurSamples) {
    throw std::invalid_argument("--motion-blur " +
                                std::to_string(shutter.samples) +
                                ": the number of sub-frames must be 1 to " +
                                std::to_string(kMaxMotionBlurSamples));
  }
  // NaN compares false with both bounds, so without the isfinite test it would pass as a valid
  // angle.
  if (!std::isfinite(shutter.angle) || shutter.angle < 0 ||
      shutter.angle > kMaxShutterAngle) {
    throw std::invalid_argument("--shutter " + Number(shutter.angle) +
                                ": the shutter angle must be 0 to " +
                                Number(kMaxShutterAngle) + " degrees");
  }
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
  // Without a phase the opening is centred on the frame: an angle of 180 starts at -90 degrees.
  const double phase = shutter.phase.value_or(-shutter.angle / 2);
  std::vector<double> times;
  times.reserve(static_cast<size_t>(shutter.samples));
  for (int k = 0; k < shutter.samples; ++k) {
    // Each sample sits in the middle of its slice, so the times stay symmetric. With 4 samples,
    // angle 180 and phase -90, the offsets from the frame are -0.1875, -0.0625, 0.0625 and 0.1875.
    const double slice = (k + 0.5) / shutter.samples;
    times.push_back(frame + (phase + shutter.angle * slice) / 360.0);
  }
  return times;
}

BlurAccumulator::BlurAccumulator(int64_t maxPixels) : maxPixels_(maxPixels) {}

// Grows the canvas to hold both the old box and the new one, keeping the sums gathered so far. The
// members change last, so a refused size leaves the accumulator as it was.
void BlurAccumulator::Cover(const Box& box) {
  const Box grown = box_.empty() ? box
                                 : Box{std::min(box_.left, box.left),
                                       std::min(box_.top, box.top),
                                       std::max(box_.right, box.right),
                                       std::max(box_.bottom, box.bottom)};
  if (!sums_.empty() && grown.left == box_.left && grown.top == box_.top &&
      grown.right == box_.right && grown.bottom == box_.bottom) {
    return;
  }
  const std::string size =
      std::to_string(grown.width()) + " x " + std::to_string(grown.height());
  // Limiting the sides first also bounds the product that the pixel limit below is compared with.
  if (grown.width() > kMaxBlurSide || grown.height() > kMaxBlurSide) {
    throw BlurError("the motion-blurred frame would be " + size +
                    " pixels, more than " + std::to_string(kMaxBlurSide) +
                    " in a side");
  }
  if (grown.width() * grown.height() > maxPixels_) {
    throw BlurError("the host cannot provide a motion-blurred frame of " +
                    size + " pixels");
  }
  std::vector<Sum> sums(static_cast<size_t>(grown.width() * grown.height()));
  for (int64_t y = 0; y < box_.height() && !sums_.empty(); ++y) {
    const auto from = sums_.begin() + y * box_.width();
    // Old rows and columns shift by the distance between the corners: if the top moves from -2 to
    // -5, old row 0 lands in row 3.
    const int64_t row = y + box_.top - grown.top;
    std::copy(from, from + box_.width(),
              sums.begin() + row * grown.width() + (box_.left - grown.left));
  }
  sums_ = std::move(sums);
  box_ = grown;
}

void BlurAccumulator::Add(const PlacedImage& subFrame) {
  if (count_ >= kMaxMotionBlurSamples) {
    throw BlurError("more than " + std::to_string(kMaxMotionBlurSamples) +
                    " sub-frames in one frame");
  }
  const Image& image = subFrame.image;
  if (image.width < 0 || image.height < 0 ||
      image.pixels.size() != static_cast<size_t>(image.width) *
                                 static_cast<size_t>(image.height)) {
    throw std::invalid_argument("a sub-frame's size does not match its pixels");
  }
  // The origin is a position inside the image, so its negative is the image's corner in shared
  // coordinates: originX 10 and width 30 span -10 to 20. Widening to 64 bits before negating keeps
  // the smallest 32-bit origin from overflowing.
  const Box box{-int64_t{subFrame.originX}, -int64_t{subFrame.originY},
                image.width - int64_t{subFrame.originX},
                image.height - int64_t{subFrame.originY}};
  if (!box.empty()) {
    Cover(box);
    const int64_t column = box.left - box_.left;
    for (int64_t y = 0; y < box.height(); ++y) {
      const PixelARGB8* in = image.pixels.data() + y * image.width;
      Sum* out =
          sums_.data() + (y + box.top - box_.top) * box_.width() + column;
      for (int64_t x = 0; x < box.width(); ++x) {
        const PixelARGB8 p = in[x];
        Sum& s = out[x];
        s.alpha += p.alpha;
        // Colour is weighted by alpha, so a transparent pixel's hidden colour does not tint the
        // average.
        s.red += uint32_t{p.red} * p.alpha;
        s.green += uint32_t{p.green} * p.alpha;
        s.blue += uint32_t{p.blue} * p.alpha;
        // The unweighted sums give Average a colour where alpha is zero in all the sub-frames.
        s.plainRed = static_cast<uint16_t>(s.plainRed + p.red);
        s.plainGreen = static_cast<uint16_t>(s.plainGreen + p.green);
        s.plainBlue = static_cast<uint16_t>(s.plainBlue + p.blue);
      }
    }
  }
  // An empty sub-frame counts too: it adds no colour but lowers the average alpha, as a fully
  // transparent picture would.
  ++count_;
}

// Alpha is averaged over all sub-frames, colour over the alpha gathered. One opaque red pixel and
// one transparent pixel give alpha (255 + 1) / 2 = 128 and red still 255, not a darkened red. The
// count must not be zero.
PixelARGB8 BlurAccumulator::Average(const Sum& sum, uint32_t count) {
  PixelARGB8 pixel{};
  pixel.alpha = Channel(RoundedQuotient(sum.alpha, count));
  if (sum.alpha > 0) {
    pixel.red = Channel(RoundedQuotient(sum.red, sum.alpha));
    pixel.green = Channel(RoundedQuotient(sum.green, sum.alpha));
    pixel.blue = Channel(RoundedQuotient(sum.blue, sum.alpha));
  } else {
    pixel.red = Channel(RoundedQuotient(sum.plainRed, count));
    pixel.green = Channel(RoundedQuotient(sum.plainGreen, count));
    pixel.blue = Channel(RoundedQuotient(sum.plainBlue, count));
  }
  return pixel;
}

PlacedImage BlurAccumulator::Result() const {
  if (count_ == 0) {
    throw std::logic_error("a motion-blurred frame needs a sub-frame");
  }
  PlacedImage result;
  // Sub-frames were added but all were empty, so the answer is a default PlacedImage.
  if (sums_.empty()) {
    return result;
  }
  result.image = Image::Blank(static_cast<int32_t>(box_.width()),
                              static_cast<int32_t>(box_.height()));
  std::transform(sums_.begin(), sums_.end(), result.image.pixels.begin(),
                 [this](const Sum& sum) {
                   return Average(sum, static_cast<uint32_t>(count_));
                 });
  result.originX = static_cast<int32_t>(-box_.left);
  result.originY = static_cast<int32_t>(-box_.top);
  return result;
}

PlacedImage RenderMotionBlurred(double frame, const Shutter& shutter,
                                const SubFrameRenderer& render,
                                int64_t maxPixels) {
  BlurAccumulator accumulator(maxPixels);
  // The shutter is checked before the first render, and each sub-frame is summed before the next
  // is rendered, so they need not all be held at once.
  for (const double time : SubFrameTimes(frame, shutter)) {
    accumulator.Add(render(time));
  }
  return accumulator.Result();
}

}  // namespace standin::tool
