// The card as a plane in 3D: the matrix kit, the card placed for one
// command, its perspective projection and the output extent.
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

// The card placed in 3D for one command: the source rectangle centred on
// its centre point, turned by Tilt and then Swivel, pushed along the view
// axis by Distance to Image, and seen from an eye straight in front of its
// centre. Source pixels, x to the right, y down, z away from the viewer.
// Built once by BuildPlane and only read after that.
struct Plane {
  // Top-left, top-right, bottom-right, bottom-left: x and y relative to the
  // centre, turned by rotation and moved back by distanceOffset; w = 1.
  Point4 corners[4];
  double srcWidth;  // the source rectangle's size in pixels
  double srcHeight;
  double centerX;  // the centre about which the card turns, absolute
  double centerY;
  Vec3 eye;               // the viewer, absolute
  Vec3 normal;            // (0, 0, 1) turned by rotation
  Vec3 light;             // the point light, absolute
  Matrix4 rotation;       // tilt first, swivel second (row vectors)
  double distanceOffset;  // added to every corner's z after the turn
  UnaryMathFn sqrtFn;     // the host's square root
};

// (size * 0.5 * numerator) / denominator, in doubles in that order.
double HalfLayerSize(int32_t size, int32_t downsampleNum,
                     uint32_t downsampleDen);

// True when the controls leave the card as it lies: no Swivel, no Tilt and
// no Distance to Image.
bool IsIdentity(const Controls* controls);

// The card of in's layer, whose half at the current resolution
// (HalfLayerSize) places its centre; srcWidth and srcHeight: the source
// rectangle.
Plane BuildPlane(const HostCallInput* in, const Controls* controls,
                 int32_t srcWidth, int32_t srcHeight);

// ---- Projection and quad mapping --------------------------------------------

// Added to every projected x and y: the projection's frame.
struct ScreenOrigin {
  int16_t x;
  int16_t y;
};

// The card seen in perspective, in the frame of the origin it was projected
// with. Built once by ProjectPlane.
struct Projection {
  // Screen position to card position (u, v) in the unit square. All zeros
  // when the projected card is degenerate: every pixel then has a zero
  // denominator and comes out transparent.
  Homography3 screenToCard;
  double clipLeft;    // floor of the smallest projected x
  double clipRight;   // ceiling of the largest projected x
  double clipTop;     // floor of the smallest projected y
  double clipBottom;  // ceiling of the largest projected y
};

Projection ProjectPlane(const HostCallInput* in, const Plane* plane,
                        ScreenOrigin origin);

// quad: X0, Y0, ..., X3, Y3 in corner order. False (out untouched) when the
// quad is degenerate. The result is scaled so that its last entry is 1;
// when that entry is 0 (the frame's origin on the card's vanishing line) or
// dividing by it overflows, its entry of largest magnitude is 1 instead.
bool QuadToSquareMapping(const double quad[8], Homography3* out);

// ---- Output extent ----------------------------------------------------------

// PrepareFrame answers ERR_EXPLAINED when the output would exceed it.
constexpr int32_t MAX_OUTPUT_DIMENSION = 30000;

bool IsNotEdgeOn(const HostCallInput* in, const Controls* controls);
// src shifted by the output origin (32-bit wrap-around); the empty rectangle
// when any of the records is absent.
ExtentRect OffsetExtentRect(const HostCallInput* in, const HostCallOutput* out,
                            const PixelBuffer* buffer, const ExtentRect* src);
int32_t PrepareFrame(HostCallInput* in, HostCallOutput* out,
                     const Controls* controls, PixelBuffer* buffer);
