#include "dos/runtime/soft_double.h"

namespace rt {

namespace {

constexpr uint64_t kSign = 0x8000000000000000ull;
constexpr uint64_t kFraction = 0x000FFFFFFFFFFFFFull;
constexpr uint64_t kHidden = 0x0010000000000000ull;
constexpr uint64_t kInfinity = 0x7FF0000000000000ull;
constexpr uint64_t kQuiet = 0x0008000000000000ull;
constexpr uint64_t kDefaultNaN = 0xFFF8000000000000ull;

int32_t Field(uint64_t a) { return static_cast<int32_t>((a >> 52) & 0x7FF); }
bool IsNaN(uint64_t a) { return (a & ~kSign) > kInfinity; }
bool IsInf(uint64_t a) { return (a & ~kSign) == kInfinity; }
bool IsZero(uint64_t a) { return (a & ~kSign) == 0; }

int32_t LeadingZeros(uint64_t m) {
  const uint32_t high = static_cast<uint32_t>(m >> 32);
  return high ? __builtin_clz(high) : 32 + __builtin_clz(static_cast<uint32_t>(m));
}

// Shifts right, keeping in bit 0 whether any 1 was shifted out: enough to
// round correctly as long as the rounding bits lie above bit 0.
uint64_t ShiftRightSticky(uint64_t m, int32_t n) {
  if (n <= 0) return m;
  if (n >= 64) return m != 0;
  return (m >> n) | ((m << (64 - n)) != 0);
}

// A finite nonzero operand as a significand with its leading 1 at bit 62
// (ten rounding bits below the 53 of a double) and the exponent field it
// would have; a subnormal's exponent goes below 1 as it is normalised.
struct Unpacked {
  int32_t exp;
  uint64_t sig;
};

Unpacked Unpack(uint64_t a) {
  const int32_t field = Field(a);
  if (field != 0) return {field, ((a & kFraction) | kHidden) << 10};
  const uint64_t sig = (a & kFraction) << 10;
  const int32_t shift = LeadingZeros(sig) - 1;
  return {1 - shift, sig << shift};
}

// The double nearest sig * 2^(exp - 1023 - 62), ties to even. The leading
// 1 of sig sits at bit 62 (it may sit lower only where exp is 1 or less and
// the result is subnormal anyway). Rounding up past the largest finite
// value carries into the exponent and gives infinity's bits.
uint64_t RoundPack(uint64_t sign, int32_t exp, uint64_t sig) {
  if (sig == 0) return sign;
  if (exp >= 0x7FF) return sign | kInfinity;
  if (exp < 1) {
    sig = ShiftRightSticky(sig, 1 - exp);
    exp = 1;
  }
  const uint32_t low = static_cast<uint32_t>(sig & 0x3FF);
  uint64_t rounded = (sig + 0x200) >> 10;
  if (low == 0x200) rounded &= ~1ull;
  // The hidden bit of `rounded`, when there is one, adds the last 1 to the
  // exponent field.
  return sign | ((static_cast<uint64_t>(exp - 1) << 52) + rounded);
}

uint64_t Quieted(uint64_t a) { return a | kQuiet; }

uint64_t NaNOf(uint64_t a, uint64_t b) { return Quieted(IsNaN(a) ? a : b); }

struct U128 {
  uint64_t hi, lo;
};

U128 Multiply(uint64_t a, uint64_t b) {
  const uint64_t a0 = static_cast<uint32_t>(a), a1 = a >> 32;
  const uint64_t b0 = static_cast<uint32_t>(b), b1 = b >> 32;
  const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const uint64_t middle = (p00 >> 32) + static_cast<uint32_t>(p01) + static_cast<uint32_t>(p10);
  return {p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32),
          (middle << 32) | static_cast<uint32_t>(p00)};
}

bool Less(U128 a, U128 b) { return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo; }
U128 Add(U128 a, U128 b) {
  const uint64_t lo = a.lo + b.lo;
  return {a.hi + b.hi + (lo < a.lo), lo};
}
U128 Sub(U128 a, U128 b) { return {a.hi - b.hi - (a.lo < b.lo), a.lo - b.lo}; }
U128 ShiftRight(U128 a, int32_t n) {  // 0 < n < 64
  return {a.hi >> n, (a.lo >> n) | (a.hi << (64 - n))};
}

}  // namespace

uint64_t AddF64(uint64_t a, uint64_t b) {
  if (IsNaN(a) || IsNaN(b)) return NaNOf(a, b);
  const uint64_t sa = a & kSign, sb = b & kSign;
  if (IsInf(a)) return IsInf(b) && sa != sb ? kDefaultNaN : a;
  if (IsInf(b)) return b;
  if (IsZero(a)) return IsZero(b) ? (sa & sb) : b;  // -0 only from -0 + -0
  if (IsZero(b)) return a;
  Unpacked x = Unpack(a), y = Unpack(b);
  uint64_t sign = sa;
  if (x.exp < y.exp || (x.exp == y.exp && x.sig < y.sig)) {
    const Unpacked t = x;
    x = y;
    y = t;
    sign = sb;
  }
  // The larger operand's ten low bits are zero, so the sticky bit of the
  // smaller one makes an inexact sum odd there and never a false tie.
  y.sig = ShiftRightSticky(y.sig, x.exp - y.exp);
  if (sa == sb) {
    uint64_t sig = x.sig + y.sig;
    if (sig >> 63) {
      sig = (sig >> 1) | (sig & 1);
      ++x.exp;
    }
    return RoundPack(sign, x.exp, sig);
  }
  uint64_t sig = x.sig - y.sig;
  if (sig == 0) return 0;  // x - x is +0 when rounding to nearest
  const int32_t shift = LeadingZeros(sig) - 1;
  return RoundPack(sign, x.exp - shift, sig << shift);
}

uint64_t SubF64(uint64_t a, uint64_t b) {
  // a - b is a + (-b), except that a NaN b keeps its own sign.
  return IsNaN(b) ? AddF64(a, b) : AddF64(a, b ^ kSign);
}

uint64_t MulF64(uint64_t a, uint64_t b) {
  if (IsNaN(a) || IsNaN(b)) return NaNOf(a, b);
  const uint64_t sign = (a ^ b) & kSign;
  if (IsInf(a) || IsInf(b)) return IsZero(a) || IsZero(b) ? kDefaultNaN : sign | kInfinity;
  if (IsZero(a) || IsZero(b)) return sign;
  const Unpacked x = Unpack(a), y = Unpack(b);
  // 53-bit significands: a product of 105 or 106 bits.
  const U128 p = Multiply(x.sig >> 10, y.sig >> 10);
  const bool wide = (p.hi >> 41) != 0;  // bit 105 set
  const int32_t shift = wide ? 43 : 42;
  const uint64_t sig = (p.hi << (64 - shift)) | (p.lo >> shift) | ((p.lo << (64 - shift)) != 0);
  return RoundPack(sign, x.exp + y.exp - (wide ? 1022 : 1023), sig);
}

uint64_t DivF64(uint64_t a, uint64_t b) {
  if (IsNaN(a) || IsNaN(b)) return NaNOf(a, b);
  const uint64_t sign = (a ^ b) & kSign;
  if (IsInf(a)) return IsInf(b) ? kDefaultNaN : sign | kInfinity;
  if (IsInf(b)) return sign;
  if (IsZero(b)) return IsZero(a) ? kDefaultNaN : sign | kInfinity;
  if (IsZero(a)) return sign;
  const Unpacked x = Unpack(a), y = Unpack(b);
  const uint64_t divisor = y.sig >> 10;
  uint64_t rest = x.sig >> 10;
  // Long division, a bit at a time, until the quotient has 63 bits.
  const bool below = rest < divisor;
  const int32_t bits = below ? 64 : 63;
  uint64_t q = 0;
  for (int32_t i = 0; i < bits; ++i) {
    q <<= 1;
    if (rest >= divisor) {
      rest -= divisor;
      q |= 1;
    }
    rest <<= 1;
  }
  if (below) q &= ~kSign;  // the first step's bit is always 0
  return RoundPack(sign, x.exp - y.exp + (below ? 1022 : 1023), q | (rest != 0));
}

uint64_t SqrtF64(uint64_t a) {
  if (IsNaN(a)) return Quieted(a);
  if (IsZero(a)) return a;
  if (a & kSign) return kDefaultNaN;
  if (IsInf(a)) return a;
  const Unpacked x = Unpack(a);
  // a = m * 2^t with m the 53-bit significand; make t even, then take the
  // integer root of m * 2^72 (125 or 126 bits): 63 bits of root.
  uint64_t m = x.sig >> 10;
  int32_t t = x.exp - 1023 - 52;
  if (t & 1) {
    m <<= 1;
    --t;
  }
  U128 n = {m << 8, 0};  // m * 2^72
  U128 root = {0, 0};
  U128 bit = {1ull << 62, 0};  // 2^126
  while (Less(n, bit)) bit = {bit.hi >> 2, (bit.lo >> 2) | (bit.hi << 62)};
  while (bit.hi != 0 || bit.lo != 0) {
    const U128 trial = Add(root, bit);
    if (!Less(n, trial)) {
      n = Sub(n, trial);
      root = Add(ShiftRight(root, 1), bit);
    } else {
      root = ShiftRight(root, 1);
    }
    bit = {bit.hi >> 2, (bit.lo >> 2) | (bit.hi << 62)};
  }
  const bool exact = n.hi == 0 && n.lo == 0;
  // root * 2^((t - 72) / 2), root's leading 1 at bit 62.
  return RoundPack(0, 1085 + (t - 72) / 2, root.lo | !exact);
}

uint64_t RoundF64(uint64_t a) {
  const int32_t e = Field(a) - 1023;  // unbiased exponent
  if (e >= 52) return IsNaN(a) ? Quieted(a) : a;  // already whole, or not a number
  const uint64_t sign = a & kSign;
  if (e < 0) return e == -1 ? sign | 0x3FF0000000000000ull : sign;  // |a| in [0.5, 1) or less
  const uint64_t fraction_bits = kFraction >> e;
  if ((a & fraction_bits) == 0) return a;
  // Add a half at the units' place (it carries into the exponent if need
  // be), then drop the fraction.
  return (a + ((kHidden >> 1) >> e)) & ~fraction_bits;
}

int32_t CompareF64(uint64_t a, uint64_t b) {
  if (IsNaN(a) || IsNaN(b)) return 2;
  if (IsZero(a) && IsZero(b)) return 0;
  if (a == b) return 0;
  const bool na = (a & kSign) != 0, nb = (b & kSign) != 0;
  if (na != nb) return na ? -1 : 1;
  // Same sign: the bits order magnitudes; negatives reverse it.
  return (a < b) != na ? -1 : 1;
}

uint64_t F64FromUInt64(uint64_t i) {
  if (i == 0) return 0;
  const int32_t top = 63 - LeadingZeros(i);
  const uint64_t sig = top == 63 ? ShiftRightSticky(i, 1) : i << (62 - top);
  return RoundPack(0, 1023 + top, sig);
}

uint64_t F64FromInt64(int64_t i) {
  const uint64_t magnitude = i < 0 ? 0 - static_cast<uint64_t>(i) : static_cast<uint64_t>(i);
  return (i < 0 ? kSign : 0) | F64FromUInt64(magnitude);
}

uint64_t F64FromInt32(int32_t i) { return F64FromInt64(i); }
uint64_t F64FromUInt32(uint32_t i) { return F64FromUInt64(i); }

namespace {

// The magnitude of a toward zero when it is below 2^limit_bits, else
// `too_big` is set.
uint64_t TruncatedMagnitude(uint64_t a, int32_t limit_bits, bool* too_big) {
  *too_big = false;
  const int32_t e = Field(a) - 1023;
  if (e < 0) return 0;
  if (e >= limit_bits) {
    *too_big = true;
    return 0;
  }
  const uint64_t sig = (a & kFraction) | kHidden;
  return e >= 52 ? sig << (e - 52) : sig >> (52 - e);
}

}  // namespace

int32_t F64ToInt32(uint64_t a) {
  bool too_big;
  const uint64_t m = TruncatedMagnitude(a, 32, &too_big);
  const bool negative = (a & kSign) != 0;
  if (IsNaN(a) || too_big || m > (negative ? 0x80000000ull : 0x7FFFFFFFull))
    return static_cast<int32_t>(0x80000000u);
  return static_cast<int32_t>(negative ? 0 - static_cast<uint32_t>(m) : static_cast<uint32_t>(m));
}

int64_t F64ToInt64(uint64_t a) {
  bool too_big;
  const uint64_t m = TruncatedMagnitude(a, 64, &too_big);
  const bool negative = (a & kSign) != 0;
  if (IsNaN(a) || too_big || m > (negative ? kSign : kSign - 1)) return static_cast<int64_t>(kSign);
  return static_cast<int64_t>(negative ? 0 - m : m);
}

uint32_t F64ToUInt32(uint64_t a) {
  bool too_big;
  const uint64_t m = TruncatedMagnitude(a, 32, &too_big);
  if (IsNaN(a) || (a & kSign) || too_big) return 0;
  return static_cast<uint32_t>(m);
}

uint64_t F64ToUInt64(uint64_t a) {
  bool too_big;
  const uint64_t m = TruncatedMagnitude(a, 64, &too_big);
  if (IsNaN(a) || (a & kSign) || too_big) return 0;
  return m;
}

}  // namespace rt
