// The names clang calls in code for a 386 without an FPU and without a C
// library (compiled with -ffreestanding -mno-x87): each one a thin wrapper
// over the routines in rt, which the native tests check against the host.
// Only the DOS build compiles this file; natively these names belong to the
// host's own libraries.

#include <stddef.h>
#include <stdint.h>

#include "dos/runtime/integer.h"
#include "dos/runtime/math.h"
#include "dos/runtime/runtime.h"
#include "dos/runtime/soft_double.h"

namespace {

uint64_t Bits(double d) { return __builtin_bit_cast(uint64_t, d); }
double Double(uint64_t b) { return __builtin_bit_cast(double, b); }

}  // namespace

extern "C" {

// Copies and fills with the string instructions, four bytes a step and the
// rest a byte at a time: several times the speed of a loop on a 386. The
// operands are written out so that the addresses are 32-bit (ESI, EDI,
// ECX; DS and ES reach the whole memory in unreal mode). The direction
// flag is clear, as the calling convention promises.
void* memcpy(void* to, const void* from, size_t n) {
  void* d = to;
  size_t words = n >> 2, bytes = n & 3;
  asm volatile(
      "rep movsl (%%esi), %%es:(%%edi)\n\t"
      "movl %3, %%ecx\n\t"
      "rep movsb (%%esi), %%es:(%%edi)"
      : "+D"(d), "+S"(from), "+c"(words)
      : "r"(bytes)
      : "memory");
  return to;
}

void* memset(void* to, int value, size_t n) {
  void* d = to;
  const uint32_t word = static_cast<uint8_t>(value) * 0x01010101u;
  size_t words = n >> 2, bytes = n & 3;
  asm volatile(
      "rep stosl %%eax, %%es:(%%edi)\n\t"
      "movl %2, %%ecx\n\t"
      "rep stosb %%al, %%es:(%%edi)"
      : "+D"(d), "+c"(words)
      : "r"(bytes), "a"(word)
      : "memory");
  return to;
}

void* memmove(void* to, const void* from, size_t n) {
  const uint8_t* d = static_cast<uint8_t*>(to);
  const uint8_t* s = static_cast<const uint8_t*>(from);
  if (d <= s || d >= s + n) return memcpy(to, from, n);
  return rt::MoveBytes(to, from, n);
}
size_t strlen(const char* s) { return rt::StringLength(s); }
int abs(int i) { return i < 0 ? -i : i; }

uint64_t __udivdi3(uint64_t n, uint64_t d) { return rt::DivideU64(n, d, nullptr); }
uint64_t __umoddi3(uint64_t n, uint64_t d) {
  uint64_t r;
  rt::DivideU64(n, d, &r);
  return r;
}
int64_t __divdi3(int64_t n, int64_t d) { return rt::DivideS64(n, d, nullptr); }
int64_t __moddi3(int64_t n, int64_t d) {
  int64_t r;
  rt::DivideS64(n, d, &r);
  return r;
}

// Function-local statics. The program has one thread; the timer
// interrupt's code has no such statics. The guard's first byte says done.
int __cxa_guard_acquire(uint64_t* guard) { return *reinterpret_cast<uint8_t*>(guard) == 0; }
void __cxa_guard_release(uint64_t* guard) { *reinterpret_cast<uint8_t*>(guard) = 1; }
void __cxa_guard_abort(uint64_t*) {}
void __cxa_pure_virtual() { RuntimeFault("pure virtual call"); }

double __adddf3(double a, double b) { return Double(rt::AddF64(Bits(a), Bits(b))); }
double __subdf3(double a, double b) { return Double(rt::SubF64(Bits(a), Bits(b))); }
double __muldf3(double a, double b) { return Double(rt::MulF64(Bits(a), Bits(b))); }
double __divdf3(double a, double b) { return Double(rt::DivF64(Bits(a), Bits(b))); }
double __negdf2(double a) { return Double(Bits(a) ^ 0x8000000000000000ull); }

// libgcc's comparison results: the sign of the answer, with NaNs on the
// side that makes the compiler's test false.
int __eqdf2(double a, double b) { return rt::CompareF64(Bits(a), Bits(b)) != 0; }
int __nedf2(double a, double b) { return rt::CompareF64(Bits(a), Bits(b)) != 0; }
int __ltdf2(double a, double b) {
  const int32_t c = rt::CompareF64(Bits(a), Bits(b));
  return c == 2 ? 1 : c;
}
int __ledf2(double a, double b) {
  const int32_t c = rt::CompareF64(Bits(a), Bits(b));
  return c == 2 ? 1 : c;
}
int __gtdf2(double a, double b) {
  const int32_t c = rt::CompareF64(Bits(a), Bits(b));
  return c == 2 ? -1 : c;
}
int __gedf2(double a, double b) {
  const int32_t c = rt::CompareF64(Bits(a), Bits(b));
  return c == 2 ? -1 : c;
}
int __unorddf2(double a, double b) { return rt::CompareF64(Bits(a), Bits(b)) == 2; }

double __floatsidf(int32_t i) { return Double(rt::F64FromInt32(i)); }
double __floatunsidf(uint32_t i) { return Double(rt::F64FromUInt32(i)); }
double __floatdidf(int64_t i) { return Double(rt::F64FromInt64(i)); }
double __floatundidf(uint64_t i) { return Double(rt::F64FromUInt64(i)); }
int32_t __fixdfsi(double a) { return rt::F64ToInt32(Bits(a)); }
uint32_t __fixunsdfsi(double a) { return rt::F64ToUInt32(Bits(a)); }
int64_t __fixdfdi(double a) { return rt::F64ToInt64(Bits(a)); }
uint64_t __fixunsdfdi(double a) { return rt::F64ToUInt64(Bits(a)); }

double sqrt(double a) { return Double(rt::SqrtF64(Bits(a))); }
double round(double a) { return Double(rt::RoundF64(Bits(a))); }
long lround(double a) { return rt::F64ToInt32(rt::RoundF64(Bits(a))); }
double sin(double a) { return rt::Sin(a); }
double cos(double a) { return rt::Cos(a); }

}  // extern "C"
