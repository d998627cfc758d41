#include "dos/runtime/integer.h"

namespace rt {

void* CopyBytes(void* to, const void* from, size_t n) {
  uint8_t* d = static_cast<uint8_t*>(to);
  const uint8_t* s = static_cast<const uint8_t*>(from);
  // Four bytes a step where both sides allow it: a 386 moves a doubleword
  // as fast as a byte.
  if (((reinterpret_cast<uintptr_t>(d) ^ reinterpret_cast<uintptr_t>(s)) & 3) == 0) {
    while (n > 0 && (reinterpret_cast<uintptr_t>(d) & 3) != 0) {
      *d++ = *s++;
      --n;
    }
    for (; n >= 4; n -= 4, d += 4, s += 4)
      *reinterpret_cast<uint32_t*>(d) = *reinterpret_cast<const uint32_t*>(s);
  }
  while (n > 0) {
    *d++ = *s++;
    --n;
  }
  return to;
}

void* MoveBytes(void* to, const void* from, size_t n) {
  uint8_t* d = static_cast<uint8_t*>(to);
  const uint8_t* s = static_cast<const uint8_t*>(from);
  if (d <= s || d >= s + n) return CopyBytes(to, from, n);
  // The destination starts inside the source: copy from the end back.
  while (n > 0) {
    --n;
    d[n] = s[n];
  }
  return to;
}

void* SetBytes(void* to, int value, size_t n) {
  uint8_t* d = static_cast<uint8_t*>(to);
  const uint8_t byte = static_cast<uint8_t>(value);
  while (n > 0 && (reinterpret_cast<uintptr_t>(d) & 3) != 0) {
    *d++ = byte;
    --n;
  }
  const uint32_t word = byte * 0x01010101u;
  for (; n >= 4; n -= 4, d += 4) *reinterpret_cast<uint32_t*>(d) = word;
  while (n > 0) {
    *d++ = byte;
    --n;
  }
  return to;
}

size_t StringLength(const char* s) {
  size_t n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

uint64_t DivideU64(uint64_t n, uint64_t d, uint64_t* remainder) {
  const uint32_t d_hi = static_cast<uint32_t>(d >> 32), d_lo = static_cast<uint32_t>(d);
  if (d_hi == 0 && d_lo != 0) {
    // By a 32-bit divisor: two 64-by-32 steps, as DIV does them; the
    // high half's remainder carries into the low half's division.
    const uint32_t n_hi = static_cast<uint32_t>(n >> 32), n_lo = static_cast<uint32_t>(n);
    const uint32_t q_hi = n_hi / d_lo;
    uint32_t r = n_hi % d_lo;
    // Now (r:n_lo) / d_lo, with r < d_lo so the quotient fits 32 bits;
    // a bit at a time, since C++ has no 64-by-32 division of its own.
    uint32_t q_lo = 0;
    for (int i = 31; i >= 0; --i) {
      const bool carry = (r >> 31) != 0;
      r = (r << 1) | ((n_lo >> i) & 1);
      q_lo <<= 1;
      if (carry || r >= d_lo) {
        r -= d_lo;
        q_lo |= 1;
      }
    }
    if (remainder != nullptr) *remainder = r;
    return (static_cast<uint64_t>(q_hi) << 32) | q_lo;
  }
  if (d == 0) {
    if (remainder != nullptr) *remainder = n;
    return ~0ull;
  }
  // A divisor of more than 32 bits: the quotient has at most 32 bits.
  uint64_t r = 0, q = 0;
  for (int i = 63; i >= 0; --i) {
    r = (r << 1) | ((n >> i) & 1);
    q <<= 1;
    if (r >= d) {
      r -= d;
      q |= 1;
    }
  }
  if (remainder != nullptr) *remainder = r;
  return q;
}

int64_t DivideS64(int64_t n, int64_t d, int64_t* remainder) {
  const bool n_negative = n < 0, d_negative = d < 0;
  const uint64_t un = n_negative ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  const uint64_t ud = d_negative ? 0 - static_cast<uint64_t>(d) : static_cast<uint64_t>(d);
  uint64_t r;
  const uint64_t q = DivideU64(un, ud, &r);
  if (remainder != nullptr)
    *remainder = static_cast<int64_t>(n_negative ? 0 - r : r);
  return static_cast<int64_t>(n_negative != d_negative ? 0 - q : q);
}

}  // namespace rt
