#include "standin/services/host_math.h"

#include <emmintrin.h>

#include <array>
#include <bit>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <limits>

// Every operation below must round to double on its own: no wider
// intermediates (x87) and no contraction into fused multiply-adds (the
// build passes -ffp-contract=off).
static_assert(FLT_EVAL_METHOD == 0, "doubles must be evaluated as doubles");
static_assert(std::numeric_limits<double>::is_iec559);

namespace standin {
namespace {

// ---- Double-double arithmetic ---------------------------------------------
// A value hi + lo with |lo| <= half an ulp of hi: about 106 bits.
struct DoubleDouble {
  double hi;
  double lo;
};

DoubleDouble TwoSum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  const double error = (a - (s - bb)) + (b - bb);
  return {s, error};
}

// Needs |a| >= |b| (or a == 0).
DoubleDouble FastTwoSum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

// Dekker's split: a == hi + lo, each with at most 26 significant bits.
void Split(double a, double& hi, double& lo) {
  const double c = 134217729.0 * a;  // 2^27 + 1
  hi = c - (c - a);
  lo = a - hi;
}

DoubleDouble TwoProduct(double a, double b) {
  const double p = a * b;
  double ah = 0;
  double al = 0;
  double bh = 0;
  double bl = 0;
  Split(a, ah, al);
  Split(b, bh, bl);
  const double error = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
  return {p, error};
}

DoubleDouble Add(DoubleDouble a, DoubleDouble b) {
  DoubleDouble s = TwoSum(a.hi, b.hi);
  const DoubleDouble t = TwoSum(a.lo, b.lo);
  s.lo += t.hi;
  s = FastTwoSum(s.hi, s.lo);
  s.lo += t.lo;
  return FastTwoSum(s.hi, s.lo);
}

DoubleDouble Multiply(DoubleDouble a, DoubleDouble b) {
  DoubleDouble p = TwoProduct(a.hi, b.hi);
  p.lo += a.hi * b.lo + a.lo * b.hi;
  return FastTwoSum(p.hi, p.lo);
}

DoubleDouble Negate(DoubleDouble a) { return {-a.hi, -a.lo}; }

// ---- Kernels on [-pi/4, pi/4] ---------------------------------------------
// (-1)^(k/2) / k! as double-double, k = 0..31 (computed with MPFR). The
// Taylor series to degree 31 leaves a truncation error below 2^-130 relative
// on |r| <= pi/4.
constexpr std::array<DoubleDouble, 32> kTaylor{{
    {0x1p+0, 0x0p+0},
    {0x1p+0, 0x0p+0},
    {-0x1p-1, 0x0p+0},
    {-0x1.5555555555555p-3, -0x1.5555555555555p-57},
    {0x1.5555555555555p-5, 0x1.5555555555555p-59},
    {0x1.1111111111111p-7, 0x1.1111111111111p-63},
    {-0x1.6c16c16c16c17p-10, 0x1.f49f49f49f49fp-65},
    {-0x1.a01a01a01a01ap-13, -0x1.a01a01a01a01ap-73},
    {0x1.a01a01a01a01ap-16, 0x1.a01a01a01a01ap-76},
    {0x1.71de3a556c734p-19, -0x1.c154f8ddc6cp-73},
    {-0x1.27e4fb7789f5cp-22, -0x1.cbbc05b4fa99ap-76},
    {-0x1.ae64567f544e4p-26, 0x1.c062e06d1f209p-80},
    {0x1.1eed8eff8d898p-29, -0x1.2aec959e14c06p-83},
    {0x1.6124613a86d09p-33, 0x1.f28e0cc748ebep-87},
    {-0x1.93974a8c07c9dp-37, -0x1.05d6f8a2efd1fp-92},
    {-0x1.ae7f3e733b81fp-41, -0x1.1d8656b0ee8cbp-97},
    {0x1.ae7f3e733b81fp-45, 0x1.1d8656b0ee8cbp-101},
    {0x1.952c77030ad4ap-49, 0x1.ac981465ddc6cp-103},
    {-0x1.6827863b97d97p-53, -0x1.eec01221a8b0bp-107},
    {-0x1.2f49b46814157p-57, -0x1.2650f61dbdcb4p-112},
    {0x1.e542ba4020225p-62, 0x1.ea72b4afe3c2fp-120},
    {0x1.71b8ef6dcf572p-66, -0x1.d043ae40c4647p-120},
    {-0x1.0ce396db7f853p-70, 0x1.aebcdbd20331cp-124},
    {-0x1.761b41316381ap-75, 0x1.3423c7d91404fp-130},
    {0x1.f2cf01972f578p-80, -0x1.9ada5fcc1ab14p-135},
    {0x1.3f3ccdd165fa9p-84, -0x1.58ddadf344487p-139},
    {-0x1.88e85fc6a4e5ap-89, 0x1.71c37ebd1654p-143},
    {-0x1.d1ab1c2dccea3p-94, -0x1.054d0c78aea14p-149},
    {0x1.0a18a2635085dp-98, 0x1.b9e2e28e1aa54p-153},
    {0x1.259f98b4358adp-103, 0x1.eaf8c39dd9bc5p-157},
    {-0x1.3932c5047d60ep-108, -0x1.832b7b530a627p-162},
    {-0x1.434d2e783f5bcp-113, -0x1.0b87b91be9affp-167},
}};

// sin r = r (1 + z (c3 + z (c5 + ...))), z = r^2, in double-double; the one
// rounding to double happens at the end.
double SinKernel(DoubleDouble r) {
  const DoubleDouble z = Multiply(r, r);
  DoubleDouble sum = kTaylor[31];
  for (int k = 29; k >= 1; k -= 2) {
    sum = Add(kTaylor[k], Multiply(z, sum));
  }
  const DoubleDouble s = Multiply(r, sum);
  return s.hi + s.lo;
}

// cos r = 1 + z (c2 + z (c4 + ...)).
double CosKernel(DoubleDouble r) {
  const DoubleDouble z = Multiply(r, r);
  DoubleDouble sum = kTaylor[30];
  for (int k = 28; k >= 0; k -= 2) {
    sum = Add(kTaylor[k], Multiply(z, sum));
  }
  return sum.hi + sum.lo;
}

// ---- Argument reduction: |x| = n pi/2 + r, |r| <= pi/4 --------------------
struct Reduced {
  int quadrant;  // n mod 4
  DoubleDouble r;
};

// Below this the reduction by pieces of pi/2 is exact enough; n < 2^22.
constexpr double kSmallLimit = 0x1p22;

// pi/2 as the sum of these; the first six carry 30 significant bits each, so
// n times each is exact for n < 2^23 (computed with MPFR).
constexpr std::array<double, 7> kHalfPiPieces{
    0x1.921fb548p+0,        -0x1.de973dc8p-31, -0x1.9d9cceb8p-62,
    -0x1.1fc8f8c8p-93,      -0x1.dadfb64p-124, 0x1.114cf99p-156,
    -0x1.7fbe882b389d9p-188};
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
constexpr double kRoundingShift = 0x1.8p52;  // adding it rounds to an integer

Reduced ReduceSmall(double ax) {
  const double n = (ax * kTwoOverPi + kRoundingShift) - kRoundingShift;
  DoubleDouble r = TwoSum(ax, -(n * kHalfPiPieces[0]));
  for (size_t i = 1; i + 1 < kHalfPiPieces.size(); ++i) {
    r = Add(r, DoubleDouble{-(n * kHalfPiPieces[i]), 0.0});
  }
  r.lo -= n * kHalfPiPieces.back();
  r = FastTwoSum(r.hi, r.lo);
  return {static_cast<int>(static_cast<int64_t>(n) & 3), r};
}

// 2/pi in binary, 32 bits a word: word k holds the bits 32k+1 to 32k+32
// after the binary point (computed with MPFR). Enough for every double.
constexpr std::array<uint32_t, 40> kTwoOverPiBits{
    0xA2F9836E, 0x4E441529, 0xFC2757D1, 0xF534DDC0, 0xDB629599, 0x3C439041,
    0xFE5163AB, 0xDEBBC561, 0xB7246E3A, 0x424DD2E0, 0x06492EEA, 0x09D1921C,
    0xFE1DEB1C, 0xB129A73E, 0xE88235F5, 0x2EBB4484, 0xE99C7026, 0xB45F7E41,
    0x3991D639, 0x835339F4, 0x9C845F8B, 0xBDF9283B, 0x1FF897FF, 0xDE05980F,
    0xEF2F118B, 0x5A0A6D1F, 0x6D367ECF, 0x27CB09B7, 0x4F463F66, 0x9E5FEA2D,
    0x7527BAC7, 0xEBE5F17B, 0x3D0739F7, 0x8A5292EA, 0x6BFB5FB1, 0x1F8D5D08,
    0x56033046, 0xFC7B6BAB, 0xF0CFBC20, 0x9AF4361D};
// Words of 2/pi taken per reduction: 320 bits.
constexpr size_t kWindowWords = 10;
// The product's words: the 53-bit significand times the window.
constexpr size_t kProductWords = kWindowWords + 2;
constexpr DoubleDouble kHalfPi{0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54};

// 2^k for -1022 <= k <= 1023, built from its bits.
double PowerOfTwo(int k) {
  return std::bit_cast<double>(static_cast<uint64_t>(k + 1023) << 52);
}

// The word-wide product of the significand m (< 2^53) and the window of 2/pi
// that starts at word first, least significant word first.
std::array<uint32_t, kProductWords> MultiplyWindow(uint64_t m, size_t first) {
  const uint64_t mLow = m & 0xFFFFFFFF;
  const uint64_t mHigh = m >> 32;
  std::array<uint32_t, kProductWords> product{};
  for (size_t i = 0; i < kWindowWords; ++i) {
    const uint64_t word = kTwoOverPiBits[first + kWindowWords - 1 - i];
    uint64_t carry = 0;
    for (size_t j = 0; j < 2; ++j) {
      const uint64_t part = (j == 0 ? mLow : mHigh) * word;
      const uint64_t sum =
          uint64_t{product[i + j]} + (part & 0xFFFFFFFF) + carry;
      product[i + j] = static_cast<uint32_t>(sum);
      carry = (sum >> 32) + (part >> 32);
    }
    for (size_t j = i + 2; carry != 0 && j < kProductWords; ++j) {
      const uint64_t sum = uint64_t{product[j]} + carry;
      product[j] = static_cast<uint32_t>(sum);
      carry = sum >> 32;
    }
  }
  return product;
}

// Bit b of a word array, least significant first.
uint32_t Bit(const std::array<uint32_t, kProductWords>& words, int b) {
  return (words[static_cast<size_t>(b / 32)] >> (b % 32)) & 1;
}

// The reduction for any finite |x| >= 2^22 (Payne and Hanek): with
// x = m 2^e, x 2/pi mod 4 needs only the bits of 2/pi from about 2^-e on,
// since the earlier ones make multiples of 4. The product of m and 320 such
// bits holds n mod 4 and at least 286 bits of the fraction; the nearest
// doubles to multiples of pi/2 come within about 2^-61 of them, so the
// fraction keeps more than 106 significant bits in every case.
Reduced ReduceLarge(double ax) {
  const uint64_t bits = std::bit_cast<uint64_t>(ax);
  const int e = static_cast<int>(bits >> 52) - 1075;  // ax >= 2^22: normal
  const uint64_t m = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  // Bits before number e - 1 of 2/pi only add multiples of 4.
  const size_t first = e >= 2 ? static_cast<size_t>(e - 2) / 32 : 0;
  std::array<uint32_t, kProductWords> product = MultiplyWindow(m, first);
  // Bit i of 2/pi has weight m 2^(e-i); in the product, 2^(32(first +
  // window) - i). So the product's fraction has this many bits.
  const int fractionBits = 32 * static_cast<int>(first + kWindowWords) - e;
  int quadrant = static_cast<int>(Bit(product, fractionBits) |
                                  Bit(product, fractionBits + 1) << 1);
  // Clear the integer part, then take the nearest n: a fraction of a half or
  // more becomes its (negative) distance to the next integer.
  for (int b = fractionBits; b < 32 * static_cast<int>(kProductWords); ++b) {
    product[static_cast<size_t>(b / 32)] &= ~(uint32_t{1} << (b % 32));
  }
  const bool negative = Bit(product, fractionBits - 1) != 0;
  if (negative) {
    quadrant = (quadrant + 1) & 3;
    // 2^fractionBits - fraction, in two's complement on the masked words.
    uint64_t borrow = 0;
    for (uint32_t& word : product) {
      const uint64_t difference = uint64_t{0} - word - borrow;
      word = static_cast<uint32_t>(difference);
      borrow = (difference >> 32) != 0 ? 1 : 0;
    }
    for (int b = fractionBits; b < 32 * static_cast<int>(kProductWords); ++b) {
      product[static_cast<size_t>(b / 32)] &= ~(uint32_t{1} << (b % 32));
    }
  }
  // The fraction as double-double: every word times its power of two is
  // exact, and all have one sign, so the sum loses nothing to cancellation.
  DoubleDouble fraction{0.0, 0.0};
  for (size_t i = 0; i < kProductWords; ++i) {
    const int scale = 32 * static_cast<int>(i) - fractionBits;
    if (product[i] != 0) {
      fraction = Add(fraction, DoubleDouble{static_cast<double>(product[i]) *
                                                PowerOfTwo(scale),
                                            0.0});
    }
  }
  DoubleDouble r = Multiply(fraction, kHalfPi);
  return {quadrant, negative ? Negate(r) : r};
}

Reduced Reduce(double ax) {
  return ax < kSmallLimit ? ReduceSmall(ax) : ReduceLarge(ax);
}

bool IsFinite(double x) {
  return (std::bit_cast<uint64_t>(x) & 0x7FF0000000000000) !=
         0x7FF0000000000000;
}

// Below this, sin x rounds to x and cos x to 1 (x^2/6 and x^2/2 stay below
// half an ulp).
constexpr double kTinyLimit = 0x1p-27;

}  // namespace

double HostSin(double x) {
  if (!IsFinite(x)) {
    return x - x;  // NaN for infinities and NaN
  }
  const double ax = x < 0 ? -x : x;
  if (ax < kTinyLimit) {
    return x;
  }
  const Reduced reduced = Reduce(ax);
  double v =
      (reduced.quadrant & 1) != 0 ? CosKernel(reduced.r) : SinKernel(reduced.r);
  if ((reduced.quadrant & 2) != 0) {
    v = -v;
  }
  return x < 0 ? -v : v;
}

double HostCos(double x) {
  if (!IsFinite(x)) {
    return x - x;
  }
  const double ax = x < 0 ? -x : x;
  if (ax < kTinyLimit) {
    return 1.0;
  }
  const Reduced reduced = Reduce(ax);
  double v =
      (reduced.quadrant & 1) != 0 ? SinKernel(reduced.r) : CosKernel(reduced.r);
  if (reduced.quadrant == 1 || reduced.quadrant == 2) {
    v = -v;
  }
  return v;
}

double HostSqrt(double x) {
  return _mm_cvtsd_f64(_mm_sqrt_sd(_mm_set_sd(x), _mm_set_sd(x)));
}

}  // namespace standin
