#pragma once
// What a C++ compiler expects of a C library and of libgcc, for the DOS
// program, which has neither: memory and string routines and 64-bit
// division, written with 32-bit steps only. abi.cpp gives them the names
// the compiler calls; the native tests call them here.

#include <stddef.h>
#include <stdint.h>

namespace rt {

void* CopyBytes(void* to, const void* from, size_t n);
void* MoveBytes(void* to, const void* from, size_t n);  // the ranges may overlap
void* SetBytes(void* to, int value, size_t n);
size_t StringLength(const char* s);

// Unsigned 64-bit quotient and remainder. Division by zero gives an all-ones
// quotient and the dividend as remainder (a 386 would fault; C++ leaves it
// undefined and no caller of ours divides by zero).
uint64_t DivideU64(uint64_t n, uint64_t d, uint64_t* remainder);
// Signed, truncating toward zero as C++ does; the remainder takes the
// dividend's sign.
int64_t DivideS64(int64_t n, int64_t d, int64_t* remainder);

}  // namespace rt
