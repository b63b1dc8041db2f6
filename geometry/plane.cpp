// The card placed in 3D: its corners around the centre, turned by Tilt and
// then Swivel, pushed back by Distance to Image, seen from in front.
#include <numbers>

#include "geometry/geometry.h"
#include "geometry/numeric.h"

namespace {

constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;
// The eye stands this many larger half-sizes in front of the card.
constexpr double kEyeDistanceFactor = -2.0;
// A Distance to Image of 100 moves the card back by the eye distance.
constexpr double kDistanceScale = 100.0;
constexpr Vec3 kLight{-100.0, -100.0, -100.0};

}  // namespace

double HalfLayerSize(int32_t size, int32_t downsampleNum,
                     uint32_t downsampleDen) {
  return ((static_cast<double>(size) * 0.5) *
          static_cast<double>(downsampleNum)) /
         static_cast<double>(downsampleDen);
}

bool IsIdentity(const Controls* controls) {
  return controls->swivel == 0 && controls->tilt == 0 &&
         controls->distance == 0;
}

Plane BuildPlane(const HostCallInput* in, const Controls* controls,
                 int32_t srcWidth, int32_t srcHeight) {
  const HostUtilities* host = in->utilities;
  const double halfWidth =
      HalfLayerSize(in->layerWidth, in->downsampleXNum, in->downsampleXDen);
  const double halfHeight =
      HalfLayerSize(in->layerHeight, in->downsampleYNum, in->downsampleYDen);
  Plane plane{};
  plane.sqrtFn = host->sqrtFn;
  plane.srcWidth = static_cast<double>(srcWidth);
  plane.srcHeight = static_cast<double>(srcHeight);

  const double swivel =
      (static_cast<double>(controls->swivel) * FROM_FIXED) * kRadiansPerDegree;
  const double tilt =
      (static_cast<double>(controls->tilt) * FROM_FIXED) * kRadiansPerDegree;
  const double distance = static_cast<double>(controls->distance) * FROM_FIXED;

  plane.centerX = static_cast<double>(in->preEffectOriginX) + halfWidth;
  plane.centerY = static_cast<double>(in->preEffectOriginY) + halfHeight;

  const double left = -plane.centerX;
  const double right = plane.srcWidth - plane.centerX;
  const double top = -plane.centerY;
  const double bottom = plane.srcHeight - plane.centerY;
  plane.corners[0] = Point4{left, top, 0.0, 1.0};
  plane.corners[1] = Point4{right, top, 0.0, 1.0};
  plane.corners[2] = Point4{right, bottom, 0.0, 1.0};
  plane.corners[3] = Point4{left, bottom, 0.0, 1.0};

  const double larger = halfWidth < halfHeight ? halfHeight : halfWidth;
  plane.eye = Vec3{plane.centerX, plane.centerY, larger * kEyeDistanceFactor};
  plane.distanceOffset = (larger * (distance + distance)) / kDistanceScale;

  // Row vectors: tilted first, swivelled second.
  const Vec3 yAxis{0.0, 1.0, 0.0};
  const Vec3 xAxis{1.0, 0.0, 0.0};
  Matrix4 tiltRotation;
  AxisRotation(&plane.rotation, &yAxis, swivel, host->sqrtFn, host->sinFn,
               host->cosFn);
  AxisRotation(&tiltRotation, &xAxis, tilt, host->sqrtFn, host->sinFn,
               host->cosFn);
  MultiplyMatrices(&plane.rotation, &tiltRotation, &plane.rotation);

  for (Point4& corner : plane.corners) {
    TransformPoint(&corner, &corner, &plane.rotation);
    corner.z = corner.z + plane.distanceOffset;
  }
  const Vec3 facing{0.0, 0.0, 1.0};
  TransformPoint(&plane.normal, &facing, &plane.rotation);
  plane.light = kLight;
  return plane;
}
