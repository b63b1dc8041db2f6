// Frame preparation: how large the output must be and where the layer's
// pixel (0, 0) lies in it.
#include "geometry/geometry.h"
#include "geometry/numeric.h"
#include "params/params.h"

namespace {

constexpr double kHalfTurn = 180.0;
constexpr double kQuarterTurn = 90.0;

// The angle's distance from the nearest multiple of 180 degrees, in [0, 180).
double FoldedAngle(const HostCallInput* in, int32_t fixedDegrees) {
  double a = in->utilities->fmodFn(
      static_cast<double>(fixedDegrees) * FROM_FIXED, kHalfTurn);
  if (a < 0.0) {
    a = -a;
  }
  return a;
}

}  // namespace

bool IsNotEdgeOn(const HostCallInput* in, const Controls* controls) {
  const double a = FoldedAngle(in, controls->swivel);
  const double b = FoldedAngle(in, controls->tilt);
  return !(a == kQuarterTurn || b == kQuarterTurn);
}

ExtentRect OffsetExtentRect(const HostCallInput* in, const HostCallOutput* out,
                            const PixelBuffer* buffer, const ExtentRect* src) {
  if (in == nullptr || out == nullptr || buffer == nullptr || src == nullptr) {
    return ExtentRect{0, 0, 0, 0};
  }
  const int32_t x = in->outputOriginX;
  const int32_t y = in->outputOriginY;
  return ExtentRect{WrappingAdd32(src->left, x), WrappingAdd32(src->top, y),
                    WrappingAdd32(src->right, x),
                    WrappingAdd32(src->bottom, y)};
}

int32_t PrepareFrame(HostCallInput* in, HostCallOutput* out,
                     const Controls* controls, PixelBuffer* buffer) {
  const HostUtilities* host = in->utilities;
  double width = static_cast<double>(out->width);
  double height = static_cast<double>(out->height);
  double ox = 0.0;
  double oy = 0.0;

  const bool visible = IsNotEdgeOn(in, controls);
  if (!IsIdentity(controls) && visible) {
    // The output size stands in for the source size; the origin is (0, 0),
    // so the clip box lies in the layer's pixel frame.
    const Plane plane = BuildPlane(in, controls, out->width, out->height);
    const Projection projection = ProjectPlane(in, &plane, ScreenOrigin{0, 0});
    const ExtentRect ext = OffsetExtentRect(
        in, out, buffer, buffer != nullptr ? &buffer->extentHint : nullptr);
    // The card's box widened by a pixel, cut to the host's rectangle. The
    // comparisons are ordered, so a NaN bound gives way to the rectangle.
    const double left = projection.clipLeft - 1.0;
    const double right = projection.clipRight + 1.0;
    const double top = projection.clipTop - 1.0;
    const double bottom = projection.clipBottom + 1.0;
    const double extLeft = static_cast<double>(ext.left);
    const double extRight = static_cast<double>(ext.right);
    const double extTop = static_cast<double>(ext.top);
    const double extBottom = static_cast<double>(ext.bottom);
    const double l = left > extLeft ? left : extLeft;
    const double r = right < extRight ? right : extRight;
    const double t = top > extTop ? top : extTop;
    const double b = bottom < extBottom ? bottom : extBottom;
    width = r - l;
    height = b - t;
    ox = -l;
    oy = -t;
  }

  // The origin goes out even when the size is refused below.
  out->originX = Low16(TruncateToInt32(host->ceilFn(ox)));
  out->originY = Low16(TruncateToInt32(host->ceilFn(oy)));

  const double ceiledWidth = host->ceilFn(width);
  const double ceiledHeight = host->ceilFn(height);
  const int32_t w = TruncateToInt32(ceiledWidth);
  const int32_t h = TruncateToInt32(ceiledHeight);
  // Compared as doubles too: a size beyond the 32-bit range truncates to
  // INT32_MIN and must not pass as a 1-pixel output.
  const double limit = static_cast<double>(MAX_OUTPUT_DIMENSION);
  if (w > MAX_OUTPUT_DIMENSION || h > MAX_OUTPUT_DIMENSION ||
      ceiledWidth > limit || ceiledHeight > limit) {
    const char* text = LookupText(in, TEXT_OUTPUT_TOO_LARGE);
    out->flags |= OUT_FLAG_SHOW_MESSAGE;
    host->sprintfFn(out->message, text, MAX_OUTPUT_DIMENSION);
    return ERR_EXPLAINED;
  }
  out->width = w > 1 ? w : 1;
  out->height = h > 1 ? h : 1;
  return 0;
}
