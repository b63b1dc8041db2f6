// The double-precision kit for the card geometry. Every sum is written out
// in the order it must be evaluated; the results are compared to the bit.
#include "geometry/geometry.h"
#include "geometry/numeric.h"

namespace {

// The axis lies within about 45 degrees of the Y axis beyond this.
constexpr double kNearYAxis = 0.7071;

double At(const Matrix4* m, int row, int column) {
  return m->m[4 * row + column];
}

// The identity with the upper-left block given by its three columns.
void SetColumns(Matrix4* out, const Vec3* c0, const Vec3* c1, const Vec3* c2) {
  SetIdentity(out);
  const Vec3* columns[3] = {c0, c1, c2};
  for (int c = 0; c < 3; ++c) {
    out->m[4 * 0 + c] = columns[c]->x;
    out->m[4 * 1 + c] = columns[c]->y;
    out->m[4 * 2 + c] = columns[c]->z;
  }
}

// The identity with the upper-left block given by its three rows.
void SetRows(Matrix4* out, const Vec3* r0, const Vec3* r1, const Vec3* r2) {
  SetIdentity(out);
  const Vec3* rows[3] = {r0, r1, r2};
  for (int r = 0; r < 3; ++r) {
    out->m[4 * r + 0] = rows[r]->x;
    out->m[4 * r + 1] = rows[r]->y;
    out->m[4 * r + 2] = rows[r]->z;
  }
}

}  // namespace

void SetIdentity(Matrix4* out) {
  for (int i = 0; i < 16; ++i) {
    out->m[i] = (i % 5 == 0) ? 1.0 : 0.0;
  }
}

void MultiplyMatrices(Matrix4* out, const Matrix4* a, const Matrix4* b) {
  // Built aside so that out may be a or b.
  Matrix4 product;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      product.m[4 * i + j] =
          ((At(a, i, 0) * At(b, 0, j) + At(a, i, 1) * At(b, 1, j)) +
           At(a, i, 2) * At(b, 2, j)) +
          At(a, i, 3) * At(b, 3, j);
    }
  }
  *out = product;
}

void TransformPoint(Vec3* out, const Vec3* in, const Matrix4* m) {
  const double x = in->x;
  const double y = in->y;
  const double z = in->z;
  out->x =
      ((x * At(m, 0, 0) + y * At(m, 1, 0)) + z * At(m, 2, 0)) + At(m, 3, 0);
  out->y =
      ((x * At(m, 0, 1) + y * At(m, 1, 1)) + z * At(m, 2, 1)) + At(m, 3, 1);
  out->z =
      ((x * At(m, 0, 2) + y * At(m, 1, 2)) + z * At(m, 2, 2)) + At(m, 3, 2);
}

void TransformPoint(Point4* out, const Point4* in, const Matrix4* m) {
  const Vec3 from{in->x, in->y, in->z};
  Vec3 to;
  TransformPoint(&to, &from, m);
  out->x = to.x;
  out->y = to.y;
  out->z = to.z;
}

void PerpendicularUnitVector(Vec3* out, const Vec3* axis, UnaryMathFn sqrtFn) {
  *out = Vec3{0.0, 1.0, 0.0};
  double d = Dot(*axis, *out);
  if (d > kNearYAxis || d < -kNearYAxis) {
    *out = Vec3{0.0, 0.0, 1.0};
    d = Dot(*axis, *out);
  }
  out->x = out->x - d * axis->x;
  out->y = out->y - d * axis->y;
  out->z = out->z - d * axis->z;
  Normalise(out, sqrtFn);
}

void AxisRotation(Matrix4* out, const Vec3* axis, double angle,
                  UnaryMathFn sqrtFn, UnaryMathFn sinFn, UnaryMathFn cosFn) {
  const Vec3 a = *axis;
  Vec3 p;
  PerpendicularUnitVector(&p, &a, sqrtFn);
  const Vec3 q{a.y * p.z - a.z * p.y, a.z * p.x - a.x * p.z,
               a.x * p.y - a.y * p.x};

  // Into the frame (a, p, q), turn in the p-q plane, and back.
  Matrix4 toFrame;
  Matrix4 fromFrame;
  SetColumns(&toFrame, &a, &p, &q);
  SetRows(&fromFrame, &a, &p, &q);

  const double c = cosFn(angle);
  const double s = sinFn(angle);
  SetIdentity(out);
  out->m[4 * 1 + 1] = c;
  out->m[4 * 2 + 2] = c;
  out->m[4 * 1 + 2] = s;
  out->m[4 * 2 + 1] = -s;

  MultiplyMatrices(out, &toFrame, out);
  MultiplyMatrices(out, out, &fromFrame);
}
