// Placeholder until this piece is built.
#include "geometry/geometry.h"

void SetIdentity(Matrix4*) {}

void MultiplyMatrices(Matrix4*, const Matrix4*, const Matrix4*) {}

void TransformPoint(Vec3*, const Vec3*, const Matrix4*) {}

void TransformPoint(Point4*, const Point4*, const Matrix4*) {}

void PerpendicularUnitVector(Vec3*, const Vec3*, UnaryMathFn) {}

void AxisRotation(Matrix4*, const Vec3*, double, UnaryMathFn, UnaryMathFn, UnaryMathFn) {}

