// The card as a plane in 3D: the matrix kit, the per-command PlaneState,
// its perspective projection and the output extent.
#pragma once

#include <cstdint>

#include "host/effect_api.h"
#include "params/params.h"

// ---- Matrix and vector kit (row-vector convention) --------------------------

struct Vec3 {
  double x, y, z;
};

struct Point4 {
  double x, y, z, w;
};

// Entry (r, c) is m[4 * r + c]; a point p maps to [p.x p.y p.z 1] * M.
struct Matrix4 {
  double m[16];
};

// A plane point (X, Y) maps through [X Y 1] * H = [P Q R] to (P / R, Q / R).
struct Homography3 {
  double m[9];
};

void SetIdentity(Matrix4* out);
// out = a * b; out may be the same record as a or b.
void MultiplyMatrices(Matrix4* out, const Matrix4* a, const Matrix4* b);
// out = [in.x in.y in.z 1] * m, x, y and z only; out may be in.
void TransformPoint(Vec3* out, const Vec3* in, const Matrix4* m);
void TransformPoint(Point4* out, const Point4* in, const Matrix4* m);
void PerpendicularUnitVector(Vec3* out, const Vec3* axis, UnaryMathFn sqrtFn);
void AxisRotation(Matrix4* out, const Vec3* axis, double angle,
                  UnaryMathFn sqrtFn, UnaryMathFn sinFn, UnaryMathFn cosFn);

// ---- Plane construction -----------------------------------------------------

// Everything one command knows about the card. Built on the command's stack
// and gone when it returns.
struct PlaneState {
  Point4 corners[4];  // top-left, top-right, bottom-right, bottom-left
  double srcWidth;
  double srcHeight;
  int32_t outWidth;
  int32_t outHeight;
  Homography3 screenToCard;
  double clipLeft;
  double clipRight;
  double clipTop;
  double clipBottom;
  int16_t originX;
  int16_t originY;
  uint8_t specularOn;
  Vec3 eye;
  Vec3 normal;
  Vec3 light;
  Vec3 edgeU;
  Vec3 edgeV;
  double centerX;
  double centerY;
  double halfWidth;
  double halfHeight;
  const PixelBuffer* source;
  EffectRef effectRef;
  UnaryMathFn sqrtFn;
  SampleFn sampleFn;
};

// (size * 0.5 * numerator) / denominator, in doubles in that order.
double HalfLayerSize(int32_t size, int32_t downsampleNum,
                     uint32_t downsampleDen);

// Fills everything but screenToCard, the clip box, edgeU, edgeV and
// sampleFn, which later steps own. Callers start from a zeroed record
// (PlaneState state{};), so a mapping that projection cannot build stays all
// zeros: every pixel then has a zero denominator and comes out transparent.
int32_t BuildPlaneState(const HostCallInput* in, const Controls* controls,
                        const PixelBuffer* layer, double halfWidth,
                        double halfHeight, int32_t outWidth, int32_t outHeight,
                        int32_t srcWidth, int32_t srcHeight,
                        double* distanceOffsetOut, Matrix4* rotationOut,
                        PlaneState* state);

// ---- Projection and quad mapping --------------------------------------------

int32_t ProjectPlane(const HostCallInput* in, PlaneState* state);

// quad: X0, Y0, ..., X3, Y3 in corner order. False (out untouched) when the
// quad is degenerate. The result is scaled so that its last entry is 1;
// when that entry is 0 (the frame's origin on the card's vanishing line) or
// dividing by it overflows, its entry of largest magnitude is 1 instead.
bool QuadToSquareMapping(const double quad[8], Homography3* out);

// ---- Output extent ----------------------------------------------------------

constexpr int32_t MaxOutputDimension = 30000;
// Returned by PrepareFrame when the output would exceed MaxOutputDimension.
constexpr int32_t ERR_OUTPUT_TOO_LARGE = 516;

bool IsNotEdgeOn(const HostCallInput* in, const Controls* controls);
int32_t OffsetExtentRect(const HostCallInput* in, const HostCallOutput* out,
                         const PixelBuffer* buffer, const ExtentRect* src,
                         ExtentRect* dst);
int32_t PrepareFrame(HostCallInput* in, HostCallOutput* out,
                     const Controls* controls, PixelBuffer* buffer);
