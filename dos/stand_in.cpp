// Stand-ins for the run-time library of real mode until it lands: the
// string routines and the few floating-point functions the show calls,
// the latter on the x87 (DOSBox has one; a 386 without one needs the
// library's soft float).

#include <cstddef>
#include <cstdint>

extern "C" {

void* memcpy(void* dst, const void* src, size_t n) {
  void* d = dst;
  asm volatile("rep movsb (%%esi), %%es:(%%edi)"
               : "+D"(d), "+S"(src), "+c"(n)
               :
               : "memory");
  return dst;
}

void* memset(void* dst, int value, size_t n) {
  void* d = dst;
  asm volatile("rep stosb %%al, %%es:(%%edi)" : "+D"(d), "+c"(n) : "a"(value) : "memory");
  return dst;
}

void* memmove(void* dst, const void* src, size_t n) {
  uint8_t* d = static_cast<uint8_t*>(dst);
  const uint8_t* s = static_cast<const uint8_t*>(src);
  if (d <= s || d >= s + n) return memcpy(dst, src, n);
  while (n--) d[n] = s[n];
  return dst;
}

size_t strlen(const char* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

int abs(int v) { return v < 0 ? -v : v; }

double sin(double x) {
  asm("fsin" : "+t"(x));
  return x;
}
double cos(double x) {
  asm("fcos" : "+t"(x));
  return x;
}
double sqrt(double x) {
  asm("fsqrt" : "+t"(x));
  return x;
}
double round(double x) {
  const double t = static_cast<double>(static_cast<int64_t>(x));
  const double rest = x - t;
  if (rest >= 0.5) return t + 1;
  if (rest <= -0.5) return t - 1;
  return t;
}
long lround(double x) { return static_cast<long>(round(x)); }

void __cxa_pure_virtual() {}

}  // extern "C"
