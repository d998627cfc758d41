#pragma once
// Text for the DOS test builds' result files, without a C library.

#include <cstdint>

namespace dos_test {

// Not inlined: a result file calls them dozens of times, and every byte of
// code in the test builds is a byte less for the memory tests' plasmas.
[[gnu::noinline]] inline char* Put(char* out, const char* text) {
  while (*text) *out++ = *text++;
  return out;
}

[[gnu::noinline]] inline char* PutNumber(char* out, uint32_t v) {
  char digits[10];
  int n = 0;
  do digits[n++] = static_cast<char>('0' + v % 10); while (v /= 10);
  while (n) *out++ = digits[--n];
  return out;
}

}  // namespace dos_test
