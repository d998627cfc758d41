#pragma once
// Whole-frame operations and the fixed-point shift routines.

#include <cstdint>

#include "draw/frame.h"

void FillFrame(Frame* frame, uint8_t value);
// Adds the value to every byte, four at a time as one 32-bit sum: a byte
// that overflows carries into the next higher byte of its word.
void AddToFrame(Frame* frame, uint8_t value);
void CopyFrame(const Frame* source, Frame* destination);
// Covers the frame with copies of a 96x96 tile.
void TileBackdrop(Frame* frame, const uint8_t* tile);
// `count` little-endian 16-bit stores of `value` from `destination` up.
void FillWords(uint8_t* destination, uint16_t count, uint16_t value);

// Arithmetic right shifts (rounding toward minus infinity) that keep the
// low 16 bits of the result as a signed number.
constexpr int16_t ShiftDown(int32_t value, uint8_t count) {
  return static_cast<int16_t>(value >> (count & 31));
}
constexpr int16_t ShiftDown2(int32_t value) { return ShiftDown(value, 2); }
constexpr int16_t ShiftDown4(int32_t value) { return ShiftDown(value, 4); }
constexpr int16_t ShiftDown8(int32_t value) { return ShiftDown(value, 8); }
constexpr int16_t ShiftDown10(int32_t value) { return ShiftDown(value, 10); }
constexpr int16_t ShiftDown11(int32_t value) { return ShiftDown(value, 11); }

// A 2x2 dot with its top-left pixel at (x, y), drawn only when all of it
// lies inside the 256x240 frame.
inline void PlotSquare(Frame* frame, int32_t x, int32_t y, uint8_t colour) {
  if (x < 0 || x > 254 || y < 0 || y > 238) return;
  uint8_t* p = frame->Data() + y * 256 + x;
  p[0] = p[1] = p[256] = p[257] = colour;
}
