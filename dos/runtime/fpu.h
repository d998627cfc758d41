#pragma once
// The x87, where there is one, as a faster way to the same doubles: with
// its precision set to 53 bits and rounding to nearest, an add, subtract,
// multiply, divide or square root gives exactly the IEEE double result
// unless that result is subnormal, zero or the smallest normal, where the
// wider exponent range may round twice; those come back false, for the
// software to redo. The
// DOS program turns this on with UseFpu() once it has found a coprocessor;
// without that every step stays in software.

#include <stdint.h>

namespace rt {

// True when an x87 answers: FNINIT, then its status and control words read
// back as a coprocessor's; false at once when CR0.EM says the x87 is to be
// emulated (on the DOS build). Sets the control word for double precision,
// rounding to nearest, every exception masked.
bool FindFpu();
void UseFpu(bool on);
bool FpuInUse();

// *result gets a op b's bits; false when the software must do it.
bool FpuAdd(uint64_t a, uint64_t b, uint64_t* result);
bool FpuSub(uint64_t a, uint64_t b, uint64_t* result);
bool FpuMul(uint64_t a, uint64_t b, uint64_t* result);
bool FpuDiv(uint64_t a, uint64_t b, uint64_t* result);
bool FpuSqrt(uint64_t a, uint64_t* result);

// The control word the above rely on: 53-bit precision (PC = 10b),
// nearest (RC = 00b), all six exceptions masked.
inline constexpr uint16_t kFpuControl = 0x027F;
void SetFpuControl(uint16_t control);

}  // namespace rt
