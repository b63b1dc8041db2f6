// The highlight marker: a plus sign where the light is mirrored into the eye,
// green on the card and red on its plane outside it.
#include "geometry/numeric.h"
#include "preview/preview.h"

namespace {

constexpr PixelARGB8 MARKER_ON_CARD = {255, 0, 255, 0};
constexpr PixelARGB8 MARKER_OFF_CARD = {255, 255, 0, 0};

Vec3 Difference(const Vec3& a, const Vec3& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// Corners are kept relative to the centre; eye and light are absolute.
Vec3 AbsoluteCorner(const Plane* plane, int index) {
  const Point4& c = plane->corners[index];
  return {c.x + plane->centerX, c.y + plane->centerY, c.z};
}

}  // namespace

void DrawSpecularMarker(const Plane* plane, ScreenOrigin origin,
                        const PixelBuffer* output) {
  const Vec3 c0 = AbsoluteCorner(plane, 0);
  const Vec3 c1 = AbsoluteCorner(plane, 1);
  const Vec3 c3 = AbsoluteCorner(plane, 3);
  const Vec3& n = plane->normal;
  const Vec3& e = plane->eye;
  const Vec3& light = plane->light;

  // Mirror the eye in the card's plane; the highlight lies where the line
  // from the light to the mirrored eye meets the plane.
  const double planeD = Dot(n, c0);
  const double t = planeD - Dot(n, e);
  const double twiceT = t + t;
  const Vec3 mirrored = {e.x + n.x * twiceT, e.y + n.y * twiceT,
                         e.z + n.z * twiceT};
  const Vec3 towardMirror = Difference(mirrored, light);
  const double den = Dot(n, towardMirror);
  if (den == 0.0) {
    return;
  }
  const double s = (planeD - Dot(n, mirrored)) / den;
  const Vec3 p = {s * towardMirror.x + mirrored.x,
                  s * towardMirror.y + mirrored.y,
                  s * towardMirror.z + mirrored.z};

  const double d = -plane->eye.z;
  const double k = p.z / d + 1.0;
  const double screenX =
      ((p.x - plane->centerX) / k + plane->centerX) + origin.x;
  const double screenY =
      ((p.y - plane->centerY) / k + plane->centerY) + origin.y;
  if (!FitsInt32(screenX) || !FitsInt32(screenY)) {
    return;  // no usable position (divisor 0, or a highlight at infinity)
  }

  Vec3 u = Difference(c1, c0);
  Vec3 v = Difference(c3, c0);
  Normalise(&u, plane->sqrtFn);
  Normalise(&v, plane->sqrtFn);
  const Vec3 fromCorner = Difference(p, c0);
  const double along = Dot(fromCorner, u);
  const double down = Dot(fromCorner, v);
  const bool offCard = along < 0.0 || down < 0.0 || down > plane->srcHeight ||
                       along > plane->srcWidth;
  const PixelARGB8 colour = offCard ? MARKER_OFF_CARD : MARKER_ON_CARD;

  const int16_t x = Low16(TruncateToInt32(screenX));
  const int16_t y = Low16(TruncateToInt32(screenY));
  const int16_t two = 2;
  const int16_t minusTwo = -2;
  PlotPoint(x, y, colour, 1, output);
  PlotPoint(WrappingAdd16(x, two), y, colour, 1, output);
  PlotPoint(WrappingAdd16(x, minusTwo), y, colour, 1, output);
  PlotPoint(x, WrappingAdd16(y, two), colour, 1, output);
  PlotPoint(x, WrappingAdd16(y, minusTwo), colour, 1, output);
}
