// The real-mode run-time library's routines, compiled for the host, held
// against the host's own FPU and C library: edge cases of every kind, then
// millions of random operands. Results must match bit for bit; NaNs only in
// being NaNs (which one a compiler passes first is its own choice).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "dos/runtime/fpu.h"
#include "dos/runtime/integer.h"
#include "dos/runtime/math.h"
#include "dos/runtime/soft_double.h"

namespace {

// Feeds the same operands to the library's routines and to the host's, and stops a test at the
// first disagreement where ASSERT is used. The soft-float routines work on bit patterns, so Bits
// and Double translate at that boundary, while the trigonometry routines take doubles directly.
// EdgeValues and RandomDouble supply the operands, Same decides whether two results agree, and Hex
// prints the ones that don't. Generators are seeded with constants, so a failing operand comes up
// again on the next run.
uint64_t Bits(double d) { return std::bit_cast<uint64_t>(d); }
double Double(uint64_t b) { return std::bit_cast<double>(b); }

// Values where rounding, normalisation and special cases turn.
std::vector<double> EdgeValues() {
  const double kMin = std::numeric_limits<double>::min();
  const double kTrue = std::numeric_limits<double>::denorm_min();
  const double kMax = std::numeric_limits<double>::max();
  const double kInf = std::numeric_limits<double>::infinity();
  // kMin - kTrue is the largest subnormal, and kMin / 3 a subnormal that had to be rounded. 1 +
  // 2^-52 + 2^-53 is itself a tie and settles on the even neighbour, 1 + 2^-51.
  std::vector<double> v = {0.0,  1.0,  2.0,  3.0,   0.5,   0.1,   1.5,  7.0,  10.0, 1e300, 1e-300,
                           kMin, kTrue, kMax, kInf, kMin - kTrue, 3 * kTrue, kMin / 3,
                           std::nextafter(1.0, 2.0), std::nextafter(1.0, 0.0),
                           std::nextafter(kMax, 0.0), 0x1p52, 0x1p53, 0x1p53 + 2, 0x1p-1022 * 1.5,
                           4294967296.0, 4294967295.0, 2147483648.0, 2147483647.5,
                           std::numeric_limits<double>::quiet_NaN(), 0x1.fffffffffffffp-1,
                           1 + 0x1p-52 + 0x1p-53, std::numbers::pi};
  // The count is taken before the loop because push_back grows v; testing v.size() in the loop
  // would never end.
  const size_t n = v.size();
  for (size_t i = 0; i < n; ++i) v.push_back(-v[i]);
  return v;
}

// Comparing bits rather than values tells -0 from +0, which == would call equal. If only ours is a
// NaN the bits differ and the check fails.
bool Same(uint64_t ours, double host) {
  if (std::isnan(host)) return std::isnan(Double(ours));
  return ours == Bits(host);
}

// %a writes the significand exactly, so a failing operand can be pasted back as a literal; the
// bits beside it show a NaN's payload.
std::string Hex(double d) {
  char text[64];
  std::snprintf(text, sizeof text, "%a (%016llx)", d, static_cast<unsigned long long>(Bits(d)));
  return text;
}

struct BinaryOp {
  const char* name;
  uint64_t (*ours)(uint64_t, uint64_t);
  double (*host)(double, double);
};

const BinaryOp kOps[] = {
    {"add", rt::AddF64, [](double a, double b) { return a + b; }},
    {"sub", rt::SubF64, [](double a, double b) { return a - b; }},
    {"mul", rt::MulF64, [](double a, double b) { return a * b; }},
    {"div", rt::DivF64, [](double a, double b) { return a / b; }},
};

::testing::AssertionResult Agrees(const BinaryOp& op, double a, double b) {
  const uint64_t ours = op.ours(Bits(a), Bits(b));
  const double host = op.host(a, b);
  if (Same(ours, host)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << op.name << "(" << Hex(a) << ", " << Hex(b)
                                       << "): ours " << Hex(Double(ours)) << ", FPU "
                                       << Hex(host);
}

// Both orders of each pair are run, which matters for subtraction and division and for the operand
// swap inside AddF64.
TEST(SoftDouble, ArithmeticOnEdgeValuesMatchesTheFpu) {
  const auto values = EdgeValues();
  for (const BinaryOp& op : kOps)
    for (double a : values)
      for (double b : values) ASSERT_TRUE(Agrees(op, a, b));
}

// Random doubles three ways: any bit pattern (every exponent, NaNs and
// subnormals among them); operands of nearby exponents, where sums cancel
// and products and quotients land on ties; and short significands, whose
// exact results are often exactly halfway.
double RandomDouble(std::mt19937_64& rng, int kind) {
  const uint64_t r = rng();
  switch (kind) {
    case 0: return Double(r);
    // Keeps the sign and fraction and sets the exponent field to 3F0h..40Fh, so magnitudes run
    // from 2^-15 to just under 2^17.
    case 1: return Double((r & 0x800FFFFFFFFFFFFFull) | ((0x3F0ull + (r >> 53) % 32) << 52));
    // Only the top 12 fraction bits survive, and the exponent runs from -7 to 8.
    case 2: return Double((r & 0x800FFF0000000000ull) | ((0x3F8ull + (r >> 56) % 16) << 52));
    // One exponent bit survives the mask, so the field is 0 or 1: sums can carry from subnormal
    // into normal, and products underflow to zero.
    default: return Double(r & 0x801FFFFFFFFFFFFFull);  // subnormals and the smallest normals
  }
}

TEST(SoftDouble, ArithmeticOnRandomOperandsMatchesTheFpu) {
  std::mt19937_64 rng(20261225);
  for (int i = 0; i < 1000000; ++i) {
    const int kind = i % 4;
    const double a = RandomDouble(rng, kind), b = RandomDouble(rng, kind);
    for (const BinaryOp& op : kOps) ASSERT_TRUE(Agrees(op, a, b));
  }
}

#if NULVANE_RUNTIME_HAS_X87
// The x87 at 53 bits gives the software's bits, or says it cannot.
TEST(Fpu, GivesTheSameBitsOrLeavesTheStepToTheSoftware) {
  ASSERT_TRUE(rt::FindFpu());
  // The host's own setting again afterwards, however the test ends.
  struct Restore {
    ~Restore() { rt::SetFpuControl(0x037F); }
  } restore;
  struct FpuOp {
    bool (*fpu)(uint64_t, uint64_t, uint64_t*);
    uint64_t (*soft)(uint64_t, uint64_t);
  };
  const FpuOp ops[] = {{rt::FpuAdd, rt::AddF64}, {rt::FpuSub, rt::SubF64},
                       {rt::FpuMul, rt::MulF64}, {rt::FpuDiv, rt::DivF64}};
  int deferred = 0;
  auto check = [&](double a, double b) {
    for (const FpuOp& op : ops) {
      uint64_t r;
      const uint64_t soft = op.soft(Bits(a), Bits(b));
      if (op.fpu(Bits(a), Bits(b), &r)) {
        ASSERT_TRUE(Same(r, Double(soft))) << Hex(a) << " " << Hex(b) << ": " << Hex(Double(r));
      } else {
        ++deferred;
      }
    }
    uint64_t r;
    if (rt::FpuSqrt(Bits(a), &r)) {
      ASSERT_TRUE(Same(r, std::sqrt(a))) << Hex(a);
    }
  };
  const auto values = EdgeValues();
  for (double a : values)
    for (double b : values) check(a, b);
  std::mt19937_64 rng(23);
  for (int i = 0; i < 1000000; ++i) check(RandomDouble(rng, i % 4), RandomDouble(rng, i % 4));
  // Results on either side of the smallest normal, where the x87 rounds
  // twice.
  for (int i = 0; i < 300000; ++i) {
    const double a = Double(0x3FF0000000000000ull | (rng() & 0x000FFFFFFFFFFFFFull));
    const double b = Double(0x0010000000000000ull | (rng() & 0x001FFFFFFFFFFFFFull));
    check(a, b);
    check(b, a);
  }
  // Subnormal results, which the x87's wider exponent would round twice,
  // went to the software.
  EXPECT_GT(deferred, 1000);
}
#endif

TEST(SoftDouble, SquareRootMatchesTheFpu) {
  for (double a : EdgeValues()) ASSERT_TRUE(Same(rt::SqrtF64(Bits(a)), std::sqrt(a))) << Hex(a);
  // Every value the show can take the root of: a 16-bit integer.
  for (int32_t i = -32768; i < 65536; ++i) {
    // The range joins signed and unsigned 16-bit values. Negative ones must give a NaN on both
    // sides.
    const double a = i;
    ASSERT_TRUE(Same(rt::SqrtF64(Bits(a)), std::sqrt(a))) << i;
  }
  std::mt19937_64 rng(7);
  for (int i = 0; i < 1000000; ++i) {
    const double a = RandomDouble(rng, i % 4);
    ASSERT_TRUE(Same(rt::SqrtF64(Bits(a)), std::sqrt(a))) << Hex(a);
  }
}

TEST(SoftDouble, RoundMatchesTheCLibrary) {
  std::vector<double> values = EdgeValues();
  // 0.49999999999999994 is the largest double below a half and must give 0, though adding 0.5 in
  // floating point would reach 1. 2.5 must give 3, not the even 2. For 2^52 - 0.5 the fraction is
  // all ones, so the added half carries into the exponent and gives 2^52.
  for (double a : {0.49999999999999994, 0.5, 1.5, 2.5, 0x1p52 - 0.5, 0x1p51 + 0.5, 4503599627370495.5,
                   -0.0, 1e-320, 0.99999999999999989})
    values.insert(values.end(), {a, -a});
  for (double a : values) ASSERT_TRUE(Same(rt::RoundF64(Bits(a)), std::round(a))) << Hex(a);
  std::mt19937_64 rng(11);
  for (int i = 0; i < 1000000; ++i) {
    // Exponents from -15 to 64 straddle both turning points of rounding: below 0.5 all is lost,
    // and from 2^52 up the value is already whole.
    const double a = Double((rng() & 0x800FFFFFFFFFFFFFull) | ((0x3F0ull + rng() % 80) << 52));
    ASSERT_TRUE(Same(rt::RoundF64(Bits(a)), std::round(a))) << Hex(a);
  }
}

TEST(SoftDouble, ComparisonsMatchTheFpu) {
  const auto values = EdgeValues();
  auto check = [](double a, double b) {
    const int32_t c = rt::CompareF64(Bits(a), Bits(b));
    // Unordered has to be asked first: with a NaN both < and > are false, and the chain would end
    // at 0, meaning equal.
    const int32_t host = std::isunordered(a, b) ? 2 : a < b ? -1 : a > b ? 1 : 0;
    return c == host;
  };
  for (double a : values)
    for (double b : values) ASSERT_TRUE(check(a, b)) << Hex(a) << " " << Hex(b);
  std::mt19937_64 rng(5);
  for (int i = 0; i < 1000000; ++i) {
    const double a = RandomDouble(rng, i % 4), b = RandomDouble(rng, i % 4);
    ASSERT_TRUE(check(a, b)) << Hex(a) << " " << Hex(b);
  }
}

TEST(SoftDouble, ConversionsMatchTheFpu) {
  // Doubles near 2^54 are 4 apart, so 2^54 + 2 is a tie that goes down to the even 2^54, while
  // 2^54 + 6 is a tie that goes up to 2^54 + 8.
  const int64_t ints[] = {0, 1, -1, 2, 3, 255, -256, 65535, INT32_MAX, INT32_MIN,
                          static_cast<int64_t>(UINT32_MAX), INT64_MAX, INT64_MIN,
                          (int64_t{1} << 53) + 1, (int64_t{1} << 54) + 2, (int64_t{1} << 54) + 6,
                          -((int64_t{1} << 53) + 1), (int64_t{1} << 62) + 1};
  for (int64_t i : ints) {
    ASSERT_EQ(rt::F64FromInt64(i), Bits(static_cast<double>(i))) << i;
    // Negative entries become large unsigned ones: -1 turns into 2^64 - 1, whose rounding carries
    // into the exponent and gives 2^64.
    const uint64_t u = static_cast<uint64_t>(i);
    ASSERT_EQ(rt::F64FromUInt64(u), Bits(static_cast<double>(u))) << u;
    const int32_t i32 = static_cast<int32_t>(i);
    ASSERT_EQ(rt::F64FromInt32(i32), Bits(static_cast<double>(i32))) << i32;
    ASSERT_EQ(rt::F64FromUInt32(static_cast<uint32_t>(i)),
              Bits(static_cast<double>(static_cast<uint32_t>(i))));
  }
  std::mt19937_64 rng(3);
  for (int i = 0; i < 1000000; ++i) {
    const uint64_t r = rng() >> (rng() % 64);  // every length of integer
    ASSERT_EQ(rt::F64FromUInt64(r), Bits(static_cast<double>(r))) << r;
    // The cast comes before the shift so that the sign is carried down and short negative numbers
    // appear too.
    const int64_t s = static_cast<int64_t>(rng()) >> (rng() % 64);
    ASSERT_EQ(rt::F64FromInt64(s), Bits(static_cast<double>(s))) << s;
  }
  // Toward zero, for every double in range of the type (out of range the
  // FPU's "integer indefinite", checked for the signed conversions, where
  // the host's instruction gives it too).
  std::vector<double> values = EdgeValues();
  for (int i = 0; i < 1000000; ++i)
    values.push_back(Double((rng() & 0x800FFFFFFFFFFFFFull) | ((0x3F0ull + rng() % 80) << 52)));
  for (double a : values) {
    // The lower bound lies one below INT32_MIN because -2147483648.5 still truncates into range. A
    // NaN fails both comparisons and takes the other branch; casting it on the host would be
    // undefined.
    if (a > -2147483649.0 && a < 2147483648.0) {
      ASSERT_EQ(rt::F64ToInt32(Bits(a)), static_cast<int32_t>(a)) << Hex(a);
    } else {
      ASSERT_EQ(rt::F64ToInt32(Bits(a)), INT32_MIN) << Hex(a);
    }
    // The - 1 is lost to rounding here, so -2^63 itself goes to the else branch, where INT64_MIN
    // is its correct value anyway.
    if (a > -0x1p63 - 1 && a < 0x1p63) {
      ASSERT_EQ(rt::F64ToInt64(Bits(a)), static_cast<int64_t>(a)) << Hex(a);
    } else {
      ASSERT_EQ(rt::F64ToInt64(Bits(a)), INT64_MIN) << Hex(a);
    }
    // Values between -1 and 0 truncate to 0 and are in range. Beyond these bounds the host's cast
    // is undefined, so nothing is compared.
    if (a > -1.0 && a < 4294967296.0) {
      ASSERT_EQ(rt::F64ToUInt32(Bits(a)), static_cast<uint32_t>(a)) << Hex(a);
    }
    if (a > -1.0 && a < 0x1p64) {
      ASSERT_EQ(rt::F64ToUInt64(Bits(a)), static_cast<uint64_t>(a)) << Hex(a);
    }
  }
}

TEST(Trigonometry, GivesTheCLibrarysValuesForTheShowsArguments) {
  // The arguments the sine and cosine tables are built from.
  for (int i = 0; i < 256; ++i) {
    // At i = 64 the double nearest pi/2 gives a tiny nonzero cosine, which comes out right only if
    // the reduction keeps its low part.
    const double a = i * 2 * std::numbers::pi / 256;
    EXPECT_EQ(Bits(rt::Sin(a)), Bits(std::sin(a))) << i;
    EXPECT_EQ(Bits(rt::Cos(a)), Bits(std::cos(a))) << i;
  }
}

TEST(Trigonometry, StaysWithinAnUlpOfTheCLibrary) {
  // 2^-27 and 2^-26 are the first arguments that Cos and Sin no longer answer by their shortcuts.
  for (double a : {0.0, -0.0, 1e-300, -1e-300, 0x1p-27, 0x1p-26, -0x1p-26, 1.0, 1e5, -1e5, 8e5}) {
    EXPECT_EQ(Bits(rt::Sin(a)), Bits(std::sin(a))) << Hex(a);
    EXPECT_EQ(Bits(rt::Cos(a)), Bits(std::cos(a))) << Hex(a);
  }
  for (double a : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_TRUE(std::isnan(rt::Sin(a)));
    EXPECT_TRUE(std::isnan(rt::Cos(a)));
  }
  std::mt19937_64 rng(13);
  std::uniform_real_distribution<double> angle(-1000.0, 1000.0);
  // Each angle gives two results, so the limit of 10,000 is 1% of a million comparisons.
  int differ = 0;
  const int kCount = 500000;
  for (int i = 0; i < kCount; ++i) {
    const double a = i % 2 ? angle(rng) : angle(rng) * 1e-3;
    for (auto [ours, host] : {std::pair{rt::Sin(a), std::sin(a)}, std::pair{rt::Cos(a), std::cos(a)}}) {
      // Neighbouring doubles of one sign have consecutive bit patterns, so the difference counts
      // units in the last place.
      const int64_t ulps = static_cast<int64_t>(Bits(ours)) - static_cast<int64_t>(Bits(host));
      ASSERT_LE(std::abs(ulps), 1) << Hex(a);
      differ += ulps != 0;
    }
  }
  // Either side may be the one rounded the wrong way, but rarely.
  EXPECT_LT(differ, kCount * 2 / 100);
}

// Every binade from 2^-40 to 2^19, both signs, so that each branch is met
// over its whole range: sine below 2^-26 and cosine below 2^-27 returned at
// once, the kernels alone up to pi/4, the reduction beyond; and the values
// next to each threshold.
TEST(Trigonometry, StaysWithinAnUlpOverEveryBranchsRange) {
  auto check = [](double a) {
    for (auto [ours, host] : {std::pair{rt::Sin(a), std::sin(a)}, std::pair{rt::Cos(a), std::cos(a)}}) {
      const int64_t ulps = static_cast<int64_t>(Bits(ours)) - static_cast<int64_t>(Bits(host));
      ASSERT_LE(std::abs(ulps), 1) << Hex(a);
    }
  };
  std::mt19937_64 rng(29);
  for (int e = -40; e < 19; ++e) {
    std::uniform_real_distribution<double> in(std::ldexp(1.0, e), std::ldexp(1.0, e + 1));
    for (int i = 0; i < 4000; ++i) {
      const double a = in(rng);
      check(i % 2 ? -a : a);
      if (HasFatalFailure()) return;
    }
  }
  for (double edge : {0x1p-27, 0x1p-26, std::numbers::pi / 4, std::numbers::pi / 2,
                      std::numbers::pi, 3 * std::numbers::pi / 2, 1e5})
    for (double a : {std::nextafter(edge, 0.0), edge, std::nextafter(edge, 1e9)}) {
      check(a);
      check(-a);
    }
}

TEST(RuntimeMemory, CopiesMovesAndFillsAtEveryAlignment) {
  uint8_t source[96], dest[96], expect[96];
  for (int i = 0; i < 96; ++i) source[i] = static_cast<uint8_t>(i * 7 + 1);
  for (int from = 0; from < 8; ++from)
    for (int to = 0; to < 8; ++to)
      for (int n = 0; n < 40; ++n) {
        std::memset(dest, 0xEE, sizeof dest);
        std::memcpy(expect, dest, sizeof dest);
        std::memcpy(expect + to, source + from, n);
        ASSERT_EQ(rt::CopyBytes(dest + to, source + from, n), dest + to);
        ASSERT_EQ(std::memcmp(dest, expect, sizeof dest), 0) << from << " " << to << " " << n;

        // Overlapping both ways within one buffer.
        std::memcpy(dest, source, sizeof dest);
        std::memcpy(expect, source, sizeof expect);
        std::memmove(expect + to + 20, expect + from + 20 - 4, n);
        rt::MoveBytes(dest + to + 20, dest + from + 20 - 4, n);
        ASSERT_EQ(std::memcmp(dest, expect, sizeof dest), 0) << "move " << from << " " << to << " " << n;

        std::memset(dest, 0, sizeof dest);
        std::memset(expect, 0, sizeof expect);
        std::memset(expect + to, 0x1A5 + from, n);  // only the low byte counts
        ASSERT_EQ(rt::SetBytes(dest + to, 0x1A5 + from, n), dest + to);
        ASSERT_EQ(std::memcmp(dest, expect, sizeof dest), 0) << "set " << to << " " << n;
      }
  EXPECT_EQ(rt::StringLength(""), 0u);
  EXPECT_EQ(rt::StringLength("Runtime error 203"), 17u);
}

TEST(Division, SixtyFourBitQuotientsAndRemaindersMatchTheHost) {
  const uint64_t edges[] = {0, 1, 2, 3, 7, 0xFFFFFFFF, 0x100000000, 0x100000001, 0xFFFFFFFFFFFFFFFF,
                            0x8000000000000000, 0x7FFFFFFFFFFFFFFF, 0x123456789ABCDEF0, 1000000007};
  // A failed ASSERT leaves only this lambda, so the loops below carry on with the next pair.
  auto check = [](uint64_t n, uint64_t d) {
    if (d == 0) return;
    uint64_t r;
    ASSERT_EQ(rt::DivideU64(n, d, &r), n / d) << n << " / " << d;
    ASSERT_EQ(r, n % d) << n << " % " << d;
    const int64_t sn = static_cast<int64_t>(n), sd = static_cast<int64_t>(d);
    if (sn == INT64_MIN && sd == -1) return;  // overflows in C++ too
    int64_t sr;
    ASSERT_EQ(rt::DivideS64(sn, sd, &sr), sn / sd) << sn << " / " << sd;
    ASSERT_EQ(sr, sn % sd) << sn << " % " << sd;
  };
  for (uint64_t n : edges)
    for (uint64_t d : edges) check(n, d);
  std::mt19937_64 rng(17);
  // The two lengths vary independently, giving long dividends over short divisors as well as
  // quotients of 0; a divisor shifted down to 0 is skipped by check.
  for (int i = 0; i < 1000000; ++i) check(rng() >> (rng() % 64), rng() >> (rng() % 64));
}

}  // namespace
