// The math functions the host hands to the effect (sine, cosine, square
// root), the same to the bit on every system the stand-in host is built for.
//
// The effect's geometry is defined to the bit, and it gets its sines,
// cosines and square roots from the host, so the host decides whether a
// frame comes out the same everywhere. The C libraries do not agree: the
// mingw-w64 runtime computes sin and cos with x87 instructions and, of the
// 47 million angles the effect forms from 16.16 degrees in [-360, 360], gives
// a different sine than glibc on about 66 000 and a different cosine on about
// 65 000 (mostly by one unit in the last place, by up to 2^38 units next to
// the functions' zeros); and glibc itself misses the nearest double on
// 130 000 of those 94 million values. These functions are written in plain
// double arithmetic instead (no long double, no fused multiply-add, no
// library call), so that every compiler that evaluates doubles as doubles
// (SSE2 on x86-64) gives the same bits, and they return the correctly rounded
// result: the double nearest to the true value. Checked against MPFR on all
// those angles and on 120 million further arguments from the whole double
// range. (Double-double arithmetic carries about 104 bits, so a value within
// 2^-104 of the midpoint between two doubles could in principle round the
// other way; it would still round the same way everywhere.)
#pragma once

namespace standin {

// sin(x) and cos(x), x in radians, correctly rounded. For |x| < 2^22 the
// argument is reduced with 233 bits of pi/2 (the effect's angles stay below
// 2^10); beyond, with as many bits of 2/pi as the argument's exponent needs,
// so every finite double is handled the same way on every system.
// Infinities and NaN give NaN.
double HostSin(double x);
double HostCos(double x);

// The square root by the processor's SSE2 instruction, which rounds
// correctly; not the C library's, which on some systems goes through the x87
// unit.
double HostSqrt(double x);

}  // namespace standin
