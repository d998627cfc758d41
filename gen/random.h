#pragma once
// The show's one pseudo-random generator, seeded once at start-up.

#include <cstdint>

void Randomize(uint32_t seed);
// Uniform 0 .. n-1, and 0 when n is 0.
uint32_t RandomInt(uint32_t n);
// Uniform in [0, 1).
double RandomReal();
