// The card placed in 3D: its corners around the centre, turned by Tilt and
// then Swivel, pushed back by Distance to Image, seen from in front.
#include <numbers>

#include "geometry/geometry.h"
#include "geometry/numeric.h"
#include "params/params.h"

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

int32_t BuildPlaneState(const HostCallInput* in, const Controls* controls,
                        const PixelBuffer* layer, double halfWidth,
                        double halfHeight, int32_t outWidth, int32_t outHeight,
                        int32_t srcWidth, int32_t srcHeight,
                        double* distanceOffsetOut, Matrix4* rotationOut,
                        PlaneState* state) {
  const HostUtilities* host = in->utilities;

  state->outWidth = outWidth;
  state->outHeight = outHeight;
  state->sqrtFn = host->sqrtFn;
  state->srcWidth = static_cast<double>(srcWidth);
  state->srcHeight = static_cast<double>(srcHeight);

  const double swivel =
      (static_cast<double>(controls->swivel) * FROM_FIXED) * kRadiansPerDegree;
  const double tilt =
      (static_cast<double>(controls->tilt) * FROM_FIXED) * kRadiansPerDegree;
  const double distance = static_cast<double>(controls->distance) * FROM_FIXED;

  state->halfWidth = halfWidth;
  state->halfHeight = halfHeight;
  state->centerX = static_cast<double>(in->preEffectOriginX) + halfWidth;
  state->centerY = static_cast<double>(in->preEffectOriginY) + halfHeight;

  const double left = -state->centerX;
  const double right = state->srcWidth - state->centerX;
  const double top = -state->centerY;
  const double bottom = state->srcHeight - state->centerY;
  state->corners[0] = Point4{left, top, 0.0, 1.0};
  state->corners[1] = Point4{right, top, 0.0, 1.0};
  state->corners[2] = Point4{right, bottom, 0.0, 1.0};
  state->corners[3] = Point4{left, bottom, 0.0, 1.0};

  const double larger = halfWidth < halfHeight ? halfHeight : halfWidth;
  state->eye =
      Vec3{state->centerX, state->centerY, larger * kEyeDistanceFactor};
  const double distanceOffset =
      (larger * (distance + distance)) / kDistanceScale;

  // Row vectors: tilted first, swivelled second.
  const Vec3 yAxis{0.0, 1.0, 0.0};
  const Vec3 xAxis{1.0, 0.0, 0.0};
  Matrix4 tiltRotation;
  AxisRotation(rotationOut, &yAxis, swivel, host->sqrtFn, host->sinFn,
               host->cosFn);
  AxisRotation(&tiltRotation, &xAxis, tilt, host->sqrtFn, host->sinFn,
               host->cosFn);
  MultiplyMatrices(rotationOut, &tiltRotation, rotationOut);

  for (Point4& corner : state->corners) {
    TransformPoint(&corner, &corner, rotationOut);
    corner.z = corner.z + distanceOffset;
  }
  const Vec3 facing{0.0, 0.0, 1.0};
  TransformPoint(&state->normal, &facing, rotationOut);
  state->light = kLight;

  state->specularOn = controls->specular != 0 ? 1 : 0;
  state->source = layer;
  state->effectRef = in->effectRef;
  state->originX = 0;
  state->originY = 0;

  if (distanceOffsetOut != nullptr) {
    *distanceOffsetOut = distanceOffset;
  }
  return 0;
}
