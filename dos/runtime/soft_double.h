#pragma once
// IEEE 754 binary64 arithmetic on plain integers, for a 386 without an FPU:
// every result is the one the FPU gives, rounded to nearest with ties to
// even, subnormals and signed zeros included. The functions take and give
// a double's bits, so that the native tests can hold them against the
// host's own arithmetic; abi.cpp wraps them under the names the compiler
// calls.
//
// NaN results are quiet NaNs: an operand's NaN quieted (the first operand's
// when both are NaN), or the x86 default NaN FFF8000000000000h for an
// invalid operation. Which operand a compiler passes first is its own
// choice, so only NaN-ness is ever compared with the host.

#include <stdint.h>

namespace rt {

uint64_t AddF64(uint64_t a, uint64_t b);
uint64_t SubF64(uint64_t a, uint64_t b);
uint64_t MulF64(uint64_t a, uint64_t b);
uint64_t DivF64(uint64_t a, uint64_t b);
uint64_t SqrtF64(uint64_t a);
// Rounds to an integer, halves away from zero (C's round).
uint64_t RoundF64(uint64_t a);

// -1, 0 or 1 as a is below, equal to or above b; 2 when either is a NaN.
// +0 and -0 are equal.
int32_t CompareF64(uint64_t a, uint64_t b);

uint64_t F64FromInt32(int32_t i);
uint64_t F64FromUInt32(uint32_t i);
uint64_t F64FromInt64(int64_t i);
uint64_t F64FromUInt64(uint64_t i);
// Toward zero. Out of range and NaN give the x86 "integer indefinite"
// (the lowest value of the signed type) as the FPU's conversion does; the
// unsigned ones give 0 for negative and wrap nothing: out of range is
// undefined in C++ and no caller of ours reaches it.
int32_t F64ToInt32(uint64_t a);
uint32_t F64ToUInt32(uint64_t a);
int64_t F64ToInt64(uint64_t a);
uint64_t F64ToUInt64(uint64_t a);

}  // namespace rt
