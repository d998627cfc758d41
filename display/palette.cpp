/*
 * Lays the ramps and fixed colours over a copy of the BIOS palette, giving as plain data what
 * SetPalette sends to the DAC.
 */
#include "display/palette.h"

const uint8_t FixedColours[100] = {
    16,
    63, 60, 60,  61, 56, 56,  61, 52, 52,  60, 44, 44,  60, 36, 36,
    56, 31, 31,  53, 26, 26,  48, 20, 18,  44, 16, 12,  39, 14, 6,
    35, 12, 0,   35, 35, 35,  37, 37, 37,  40, 40, 40,  42, 42, 42,
    45, 45, 45,  61, 51, 41,  61, 46, 46,  61, 41, 22,  55, 33, 16,
    50, 27, 11,  45, 21, 7,   40, 15, 3,   50, 50, 1,   10, 10, 10,
    15, 15, 15,  63, 31, 0,   51, 43, 37,  63, 63, 0,   62, 55, 37,
    22, 41, 47,  53, 25, 37,  37, 25, 25,
};

TPalette6 ShowPalette(const TPalette6& bios) {
  TPalette6 p = bios;
  for (int e = 64; e < 256; ++e) p[e] = RampColour(e);
  // Triples start at byte 1, after the first entry's number: e = 32 reads bytes 97 to 99 into
  // entry 48.
  for (int e = 0; e < 33; ++e)
    p[FixedColours[0] + e] = {FixedColours[1 + 3 * e], FixedColours[2 + 3 * e],
                              FixedColours[3 + 3 * e]};
  return p;
}
