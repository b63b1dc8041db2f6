// The wireframe preview: the card's outline with its shadow, the inset
// outline and the two guide lines, drawn instead of the sampled picture.
#include <cstdint>

#include "geometry/numeric.h"
#include "preview/preview.h"

namespace {

constexpr PixelARGB8 SHADOW_BLACK = {255, 0, 0, 0};
constexpr PixelARGB8 LINE_WHITE = {255, 255, 255, 255};

// The rasteriser keeps its error terms within 32 bits only for end points
// that differ by less than this.
constexpr int64_t LINE_RANGE = int64_t{1} << 30;

constexpr int POINT_COUNT = 12;

struct ScreenPoint {
  int32_t x;
  int32_t y;
  bool usable;
};

struct WireLine {
  uint8_t from;
  uint8_t to;
  bool white;
  uint8_t thick;
  int32_t shift;
};

// Shadow first, then the white lines over it.
constexpr WireLine WIRE_LINES[16] = {
    {0, 1, false, 1, 1},   {1, 2, false, 1, 1}, {2, 3, false, 1, 1},
    {3, 0, false, 1, 1},   {4, 5, false, 1, 1}, {5, 6, false, 1, 1},
    {6, 7, false, 1, 1},   {7, 4, false, 1, 1}, {8, 9, false, 0, 1},
    {10, 11, false, 0, 1}, {0, 1, true, 1, 0},  {1, 2, true, 1, 0},
    {2, 3, true, 1, 0},    {3, 0, true, 1, 0},  {8, 9, true, 0, 0},
    {10, 11, true, 0, 0},
};

// Decided on the double itself: a saturated truncation would look like a
// real position.
ScreenPoint ToScreen(double x, double y) {
  if (!FitsInt32(x) || !FitsInt32(y)) {
    return {0, 0, false};
  }
  return {TruncateToInt32(x), TruncateToInt32(y), true};
}

int64_t Magnitude(int64_t v) { return v < 0 ? -v : v; }

// Moves both ends of one axis back by a whole 16-bit period when the shift
// pushed one past the 32-bit maximum; the plotted pixels only depend on the
// positions modulo 65536.
void KeepInInt32(int64_t* a, int64_t* b) {
  if (*a > INT32_MAX || *b > INT32_MAX) {
    *a -= 65536;
    *b -= 65536;
  }
}

void DrawWireLine(const ScreenPoint points[POINT_COUNT], const WireLine& line,
                  const PixelBuffer* output) {
  const ScreenPoint& a = points[line.from];
  const ScreenPoint& b = points[line.to];
  if (!a.usable || !b.usable) {
    return;
  }
  if (Magnitude(static_cast<int64_t>(b.x) - a.x) >= LINE_RANGE ||
      Magnitude(static_cast<int64_t>(b.y) - a.y) >= LINE_RANGE) {
    return;
  }
  int64_t x0 = static_cast<int64_t>(a.x) + line.shift;
  int64_t y0 = static_cast<int64_t>(a.y) + line.shift;
  int64_t x1 = static_cast<int64_t>(b.x) + line.shift;
  int64_t y1 = static_cast<int64_t>(b.y) + line.shift;
  KeepInInt32(&x0, &x1);
  KeepInInt32(&y0, &y1);
  DrawLine(static_cast<int32_t>(x0), static_cast<int32_t>(y0),
           static_cast<int32_t>(x1), static_cast<int32_t>(y1),
           line.white ? LINE_WHITE : SHADOW_BLACK, line.thick, output);
}

void ProjectPoints(const Plane* plane, ScreenOrigin origin,
                   ScreenPoint points[POINT_COUNT]) {
  const double w = plane->srcWidth;
  const double h = plane->srcHeight;
  const double cX = plane->centerX;
  const double cY = plane->centerY;

  // Left, right, bottom and top edge midpoints, placed like the corners.
  Point4 mids[4] = {
      {-cX, h * 0.5 - cY, 0.0, 1.0},
      {w - cX, h * 0.5 - cY, 0.0, 1.0},
      {w * 0.5 - cX, h - cY, 0.0, 1.0},
      {w * 0.5 - cX, -cY, 0.0, 1.0},
  };
  for (Point4& mid : mids) {
    TransformPoint(&mid, &mid, &plane->rotation);
    mid.z += plane->distanceOffset;
  }

  const double d = -plane->eye.z;
  const double oX = origin.x;
  const double oY = origin.y;
  for (int i = 0; i < 4; ++i) {
    const Point4& corner = plane->corners[i];
    double k = corner.z / d + 1.0;
    // Only a positive divisor is floored: a corner behind the eye's plane is
    // mirrored through the centre, as the divisor says.
    if (k > 0.0 && k < 0.01) {
      k = 0.01;
    }
    const double qx = corner.x / k;
    const double qy = corner.y / k;
    points[i] = ToScreen((cX + qx) + oX, (cY + qy) + oY);

    const double ex = qx < 0.0 ? -1.0 : 1.0;
    const double ey = qy < 0.0 ? -1.0 : 1.0;
    points[4 + i] = ToScreen(((qx - ex) + cX) + oX, ((qy - ey) + cY) + oY);
    points[4 + i].usable = points[4 + i].usable && points[i].usable;

    const Point4& mid = mids[i];
    double mk = mid.z / d + 1.0;
    if (mk < 0.01) {
      mk = 0.01;
    }
    points[8 + i] = ToScreen((mid.x / mk + cX) + oX, (mid.y / mk + cY) + oY);
  }
}

}  // namespace

int32_t DrawPreviewWireframe(const HostCallInput* in, const Plane* plane,
                             ScreenOrigin origin, bool marker,
                             PixelBuffer* output) {
  const int32_t cleared =
      in->utilities->fill(in->effectRef, nullptr, nullptr, output);
  if (cleared != 0) {
    return cleared;
  }

  ScreenPoint points[POINT_COUNT];
  ProjectPoints(plane, origin, points);
  for (const WireLine& line : WIRE_LINES) {
    DrawWireLine(points, line, output);
  }

  if (marker) {
    DrawSpecularMarker(plane, origin, output);
  }
  return 0;
}
