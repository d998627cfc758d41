#include "dos/runtime/fpu.h"

namespace rt {

namespace {

bool in_use = false;

// A result the x87 stored as a normal number above the smallest, or as an
// infinity or NaN, was rounded once, to 53 bits, as IEEE rounds it. A
// subnormal or zero was rounded again on the way to memory, and so may
// the smallest normal be: a value just below it, rounded up.
bool RoundedOnce(uint64_t bits) {
  const uint64_t magnitude = bits & 0x7FFFFFFFFFFFFFFFull;
  return magnitude > 0x0010000000000000ull;
}

}  // namespace

void SetFpuControl(uint16_t control) { asm volatile("fldcw %0" : : "m"(control)); }

bool FindFpu() {
#if !defined(__x86_64__)
  // A BIOS that found no coprocessor may set CR0.EM, and then FNINIT
  // raises exception 7, whose real-mode vector is an IRET back to the
  // same FNINIT: a loop. The machine status word says so without a
  // privilege (SMSW, which also works in virtual-8086 mode).
  uint16_t machine_status;
  asm volatile("smsw %0" : "=r"(machine_status));
  if ((machine_status & 0x4) != 0) return false;
#endif
  uint16_t status = 0x5A5A, control = 0x5A5A;
  asm volatile("fninit\n\tfnstsw %0" : "=m"(status) : "m"(status));
  if ((status & 0xFF) != 0) return false;
  asm volatile("fnstcw %0" : "=m"(control) : "m"(control));
  if ((control & 0x103F) != 0x003F) return false;
  SetFpuControl(kFpuControl);
  return true;
}

void UseFpu(bool on) { in_use = on; }
bool FpuInUse() { return in_use; }

bool FpuAdd(uint64_t a, uint64_t b, uint64_t* result) {
  asm volatile("fldl %1\n\tfaddl %2\n\tfstpl %0" : "=m"(*result) : "m"(a), "m"(b));
  return RoundedOnce(*result);
}

bool FpuSub(uint64_t a, uint64_t b, uint64_t* result) {
  asm volatile("fldl %1\n\tfsubl %2\n\tfstpl %0" : "=m"(*result) : "m"(a), "m"(b));
  return RoundedOnce(*result);
}

bool FpuMul(uint64_t a, uint64_t b, uint64_t* result) {
  asm volatile("fldl %1\n\tfmull %2\n\tfstpl %0" : "=m"(*result) : "m"(a), "m"(b));
  return RoundedOnce(*result);
}

bool FpuDiv(uint64_t a, uint64_t b, uint64_t* result) {
  asm volatile("fldl %1\n\tfdivl %2\n\tfstpl %0" : "=m"(*result) : "m"(a), "m"(b));
  return RoundedOnce(*result);
}

bool FpuSqrt(uint64_t a, uint64_t* result) {
  asm volatile("fldl %1\n\tfsqrt\n\tfstpl %0" : "=m"(*result) : "m"(a));
  return RoundedOnce(*result);
}

}  // namespace rt
