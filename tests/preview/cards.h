// Hand-built cards for the preview tests: the plane records that the plane
// construction would produce, written out so that every value is exact.
#pragma once

#include <cmath>
#include <cstdint>

#include "geometry/geometry.h"

namespace preview_test {

inline double HostSqrt(double v) { return std::sqrt(v); }

inline Matrix4 DiagonalMatrix(double sx, double sy, double sz) {
  Matrix4 m{};
  m.m[0] = sx;
  m.m[5] = sy;
  m.m[10] = sz;
  m.m[15] = 1.0;
  return m;
}

// A 100 x 80 layer centred on (50, 40), not turned, at distance 0, seen from
// eyeDistance in front of it.
inline Plane UnturnedCard(double eyeDistance = 100.0) {
  Plane card{};
  card.corners[0] = {-50.0, -40.0, 0.0, 1.0};
  card.corners[1] = {50.0, -40.0, 0.0, 1.0};
  card.corners[2] = {50.0, 40.0, 0.0, 1.0};
  card.corners[3] = {-50.0, 40.0, 0.0, 1.0};
  card.srcWidth = 100.0;
  card.srcHeight = 80.0;
  card.eye = {50.0, 40.0, -eyeDistance};
  card.normal = {0.0, 0.0, 1.0};
  card.light = {-100.0, -100.0, -100.0};
  card.centerX = 50.0;
  card.centerY = 40.0;
  card.rotation = DiagonalMatrix(1.0, 1.0, 1.0);
  card.distanceOffset = 0.0;
  card.sqrtFn = &HostSqrt;
  return card;
}

// The card with another turn and distance offset, which the wireframe
// applies to the edge midpoints (the corners stay as they are).
inline Plane Moved(Plane card, const Matrix4& rotation, double distanceOffset) {
  card.rotation = rotation;
  card.distanceOffset = distanceOffset;
  return card;
}

}  // namespace preview_test
