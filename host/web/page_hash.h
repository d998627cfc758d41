#pragma once
// One number for a page as it is seen: FNV-1a (64-bit) over its 320x240
// palette indices, row by row, then its 256 colours as 8-bit R, G, B. The
// web host and the tests that compare it with the capture's PNGs both use it.

#include <cstddef>
#include <cstdint>

#include "display/palette.h"

inline uint64_t Fnv1a64(const uint8_t* bytes, size_t count, uint64_t h = 0xCBF29CE484222325ull) {
  for (size_t i = 0; i < count; ++i) h = (h ^ bytes[i]) * 0x100000001B3ull;
  return h;
}

// `rgb8` holds 768 bytes.
inline uint64_t PageHash(const uint8_t* indices, size_t count, const uint8_t* rgb8) {
  return Fnv1a64(rgb8, 768, Fnv1a64(indices, count));
}
