#include "dos/runtime/math.h"

#include <stdint.h>

namespace rt {

namespace {

// A double-double: hi + lo with |lo| at most half an ulp of hi.
struct DD {
  double hi, lo;
};

DD TwoSum(double a, double b) {
  const double s = a + b;
  const double v = s - a;
  return {s, (a - (s - v)) + (b - v)};
}

DD FastTwoSum(double a, double b) {  // |a| >= |b|
  const double s = a + b;
  return {s, b - (s - a)};
}

// Dekker's exact product, without a fused multiply-add.
DD TwoProduct(double a, double b) {
  constexpr double kSplit = 134217729.0;  // 2^27 + 1
  const double ca = kSplit * a, cb = kSplit * b;
  const double ah = ca - (ca - a), al = a - ah;
  const double bh = cb - (cb - b), bl = b - bh;
  const double p = a * b;
  return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

DD Mul(DD a, DD b) {
  const DD p = TwoProduct(a.hi, b.hi);
  return FastTwoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

DD Add(DD a, DD b) {
  const DD s = TwoSum(a.hi, b.hi);
  return FastTwoSum(s.hi, s.lo + (a.lo + b.lo));
}

DD Add(DD a, double b) {
  const DD s = TwoSum(a.hi, b);
  return FastTwoSum(s.hi, s.lo + a.lo);
}

DD Neg(DD a) { return {-a.hi, -a.lo}; }

// 1/6, 1/120 and 1/24 to about 106 bits.
constexpr DD kSixth = {0x1.5555555555555p-3, 0x1.5555555555555p-57};
constexpr DD kOneTwentieth = {0x1.1111111111111p-7, 0x1.1111111111111p-63};
constexpr DD kTwentyFourth = {0x1.5555555555555p-5, 0x1.5555555555555p-59};

// sin(r) for |r| <= pi/4 plus a bit: the terms to r^5 in double-double,
// the rest (below 4e-5 of the result) in double.
double SinKernel(DD r) {
  const double z = r.hi * r.hi;
  const DD r2 = Mul(r, r), r3 = Mul(r2, r), r5 = Mul(r3, r2);
  const double tail =
      r5.hi * z *
      (-0x1.a01a01a01a01ap-13 +
       z * (0x1.71de3a556c734p-19 +
            z * (-0x1.ae64567f544e4p-26 +
                 z * (0x1.6124613a86d09p-33 +
                      z * (-0x1.ae7f3e733b81fp-41 + z * 0x1.952c77030ad4ap-49)))));
  const DD sum = Add(Add(Add(r, Neg(Mul(r3, kSixth))), Mul(r5, kOneTwentieth)), tail);
  return sum.hi + sum.lo;
}

// cos(r) for |r| <= pi/4 plus a bit, the same way: 1 - r^2/2 + r^4/24 in
// double-double, the rest in double.
double CosKernel(DD r) {
  const double z = r.hi * r.hi;
  const DD r2 = Mul(r, r), r4 = Mul(r2, r2);
  const double tail =
      r4.hi * z *
      (-0x1.6c16c16c16c17p-10 +
       z * (0x1.a01a01a01a01ap-16 +
            z * (-0x1.27e4fb7789f5cp-22 +
                 z * (0x1.1eed8eff8d898p-29 +
                      z * (-0x1.93974a8c07c9dp-37 + z * 0x1.ae7f3e733b81fp-45)))));
  const DD half_r2 = {r2.hi * 0.5, r2.lo * 0.5};
  const DD sum = Add(Add(Add(Neg(half_r2), Mul(r4, kTwentyFourth)), tail), 1.0);
  return sum.hi + sum.lo;
}

bool Finite(double x) { return x - x == 0.0; }

// x = k * pi/2 + r with |r| <= pi/4 (a little more where k is rounded):
// pi/2 in three parts, the first two of 33 bits, so that k times them is
// exact while |k| stays below 2^19.
DD Reduce(double x, int32_t* quadrant) {
  constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
  constexpr double kPart1 = 0x1.921fb544p+0, kPart2 = 0x1.0b4611a6p-34,
                   kPart3 = 0x1.3198a2e037073p-69;
  // Nearest integer by the 1.5 * 2^52 trick: exact for |x * 2/pi| < 2^51.
  constexpr double kRound = 0x1.8p52;
  const double k = (x * kTwoOverPi + kRound) - kRound;
  const double t = x - k * kPart1;  // exact: k * kPart1 is, and t is near x's scale
  const double w = k * kPart2;      // exact
  const DD s = TwoSum(t, -w);
  const DD r = FastTwoSum(s.hi, s.lo - k * kPart3);
  // The low bits of k pick the quadrant; k is whole and |k| < 2^31 here.
  const double k4 = k - 4.0 * ((k * 0.25 + kRound) - kRound);  // -2..2, with k = k4 mod 4
  *quadrant = static_cast<int32_t>(k4 + 4.0) & 3;
  return r;
}

}  // namespace

double Sin(double x) {
  if (!Finite(x)) return x - x;  // NaN for infinities and NaNs
  if (x > -0x1p-26 && x < 0x1p-26) return x;  // sin x rounds to x, -0 kept
  int32_t quadrant;
  const DD r = Reduce(x, &quadrant);
  switch (quadrant) {
    case 0: return SinKernel(r);
    case 1: return CosKernel(r);
    case 2: return -SinKernel(r);
    default: return -CosKernel(r);
  }
}

double Cos(double x) {
  if (!Finite(x)) return x - x;
  if (x > -0x1p-27 && x < 0x1p-27) return 1.0;
  int32_t quadrant;
  const DD r = Reduce(x, &quadrant);
  switch (quadrant) {
    case 0: return CosKernel(r);
    case 1: return -SinKernel(r);
    case 2: return -CosKernel(r);
    default: return SinKernel(r);
  }
}

}  // namespace rt
