// The effect's numeric rules in one place: conversions of doubles to 32-bit
// integers that saturate to INT32_MIN, explicit two's-complement
// wrap-around, and the sums that are written more than once (dot product,
// normalisation) with their evaluation order. The 16.16 scale is the
// interface's (host/effect_api.h).
#pragma once

#include <cstdint>

#include "geometry/geometry.h"
#include "host/effect_api.h"

// ---- Double to 32 bits ------------------------------------------------------

// Whether the truncation of value toward zero lies in the signed 32-bit
// range; false for a NaN.
inline bool FitsInt32(double value) {
  return value > -2147483649.0 && value < 2147483648.0;
}

// Truncates toward zero; a NaN, or a value whose truncation lies outside the
// signed 32-bit range, gives -2147483648. The range test comes first, so the
// conversion is never asked for a value it cannot represent.
inline int32_t TruncateToInt32(double value) {
  return FitsInt32(value) ? static_cast<int32_t>(value) : INT32_MIN;
}

// ---- Two's-complement wrap-around -------------------------------------------
// Worked in the unsigned types, where overflow is defined, and converted
// back (modulo 2^N since C++20).

// The low 16 bits of a value, as a signed number.
inline int16_t Low16(int32_t value) {
  return static_cast<int16_t>(
      static_cast<uint16_t>(static_cast<uint32_t>(value)));
}

inline int32_t WrappingAdd32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) +
                              static_cast<uint32_t>(b));
}

inline int16_t WrappingAdd16(int16_t a, int16_t b) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint16_t>(a) +
                                                    static_cast<uint16_t>(b)));
}

// ---- Vector sums ------------------------------------------------------------

// (a.x * b.x + a.y * b.y) + a.z * b.z.
inline double Dot(const Vec3& a, const Vec3& b) {
  return (a.x * b.x + a.y * b.y) + a.z * b.z;
}

// Below this length a vector has no usable direction.
constexpr double MIN_LENGTH = 1e-12;

// Scales v to unit length: the square root of Dot(v, v) through sqrtFn, one
// division 1 / length, and each axis multiplied by that. A vector of length
// MIN_LENGTH or less (or one whose length is not a number) is left as it is.
inline void Normalise(Vec3* v, UnaryMathFn sqrtFn) {
  const double length = sqrtFn(Dot(*v, *v));
  if (length > MIN_LENGTH) {
    const double f = 1.0 / length;
    v->x = v->x * f;
    v->y = v->y * f;
    v->z = v->z * f;
  }
}
