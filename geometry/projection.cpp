// Perspective projection of the card's corners and the projective mapping
// from output pixels back onto the card.
#include <cmath>

#include "geometry/geometry.h"

namespace {

// Caps the enlargement of a corner near or behind the eye at 100 times.
constexpr double kMinPerspective = 0.01;
// Stands in for the zero determinant of three collinear corners.
constexpr double kZeroDeterminant = 0.0001;
constexpr double kNegligible = 1e-12;

bool IsNegligible(double value) {
  return value <= kNegligible && value >= -kNegligible;
}

// out[k] = adjugate[k] / divisor with negligible entries set to 0. False
// (out untouched) when a result is not finite.
bool Normalise(const double adjugate[9], double divisor, Homography3* out) {
  double normalised[9];
  for (int k = 0; k < 9; ++k) {
    normalised[k] = adjugate[k] / divisor;
    if (!std::isfinite(normalised[k])) {
      return false;
    }
    if (IsNegligible(normalised[k])) {
      normalised[k] = 0.0;
    }
  }
  for (int k = 0; k < 9; ++k) {
    out->m[k] = normalised[k];
  }
  return true;
}

}  // namespace

bool QuadToSquareMapping(const double quad[8], Homography3* out) {
  const double x0 = quad[0], y0 = quad[1], x1 = quad[2], y1 = quad[3];
  const double x2 = quad[4], y2 = quad[5], x3 = quad[6], y3 = quad[7];

  // The square-to-quad mapping F, rows (a, d, g), (b, e, h), (c, f, 1).
  const double dx1 = x1 - x2;
  const double dx2 = x3 - x2;
  const double dy1 = y1 - y2;
  const double dy2 = y3 - y2;
  const double sx = ((x0 - x1) + x2) - x3;
  const double sy = ((y0 - y1) + y2) - y3;
  double den = dy2 * dx1 - dy1 * dx2;
  if (den == 0.0) {
    den = kZeroDeterminant;
  }
  const double g = (dy2 * sx - sy * dx2) / den;
  const double h = (sy * dx1 - dy1 * sx) / den;
  const double a = (x1 - x0) + g * x1;
  const double d = (y1 - y0) + g * y1;
  const double b = (x3 - x0) + h * x3;
  const double e = (y3 - y0) + h * y3;
  const double c = x0;
  const double f = y0;

  // Its adjugate is the inverse up to a scale factor.
  const double adjugate[9] = {
      e - h * f,     g * f - d,     h * d - g * e,  //
      h * c - b,     a - g * c,     g * b - h * a,  //
      b * f - e * c, d * c - a * f, a * e - b * d,
  };

  double sum = adjugate[0];
  for (int k = 1; k < 9; ++k) {
    sum = sum + adjugate[k];
  }
  if (!(std::fabs(sum) >= kNegligible)) {
    return false;
  }

  if (adjugate[8] != 0.0 && Normalise(adjugate, adjugate[8], out)) {
    return true;
  }
  // The origin of the frame lies on (or numerically at) the card's vanishing
  // line, so the last entry cannot be 1. The mapping is only defined up to
  // scale: normalising by the largest entry keeps it finite and unchanged.
  int largest = 0;
  for (int k = 1; k < 9; ++k) {
    if (std::fabs(adjugate[k]) > std::fabs(adjugate[largest])) {
      largest = k;
    }
  }
  return Normalise(adjugate, adjugate[largest], out);
}

Projection ProjectPlane(const HostCallInput* in, const Plane* plane,
                        ScreenOrigin origin) {
  const HostUtilities* host = in->utilities;
  const double eyeDistance = -plane->eye.z;
  const double originX = static_cast<double>(origin.x);
  const double originY = static_cast<double>(origin.y);

  double quad[8];
  for (int i = 0; i < 4; ++i) {
    const Point4& corner = plane->corners[i];
    double k = corner.z / eyeDistance + 1.0;
    if (kMinPerspective > k) {
      k = kMinPerspective;
    }
    quad[2 * i] = (corner.x / k + plane->centerX) + originX;
    quad[2 * i + 1] = (corner.y / k + plane->centerY) + originY;
  }

  // A degenerate quad leaves the mapping all zeros; the clip box still
  // follows the corners.
  Projection projection{};
  QuadToSquareMapping(quad, &projection.screenToCard);

  // Ordered comparisons: a NaN coordinate never replaces a bound.
  double left = quad[0];
  double right = quad[0];
  double top = quad[1];
  double bottom = quad[1];
  for (int i = 1; i < 4; ++i) {
    const double x = quad[2 * i];
    const double y = quad[2 * i + 1];
    if (left > x) left = x;
    if (x > right) right = x;
    if (top > y) top = y;
    if (y > bottom) bottom = y;
  }
  projection.clipLeft = host->floorFn(left);
  projection.clipTop = host->floorFn(top);
  projection.clipRight = host->ceilFn(right);
  projection.clipBottom = host->ceilFn(bottom);
  return projection;
}
