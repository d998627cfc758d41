#pragma once
// The colour table of the show, as plain data.
//
// The DAC holds 256 entries of three 6-bit components. Entries 0-15 and 49-63
// keep the values the BIOS loads with mode 13h, 16-48 are the show's fixed
// colours, and 64-255 are three 64-step ramps (green, falling red, blue).

#include <cstdint>

#include "platform/dac.h"

// The first DAC entry to load, then 33 triples: entries 16-48.
extern const uint8_t FixedColours[100];

// Ramp entry 64-255: green rising, red falling, blue rising, 64 steps each.
constexpr TRgb6 RampColour(int entry) {
  const uint8_t step = static_cast<uint8_t>(entry & 63);
  switch (entry >> 6) {
    case 1: return {0, step, 0};
    case 2: return {static_cast<uint8_t>(63 - step), 0, 0};
    default: return {0, 0, step};
  }
}

// The DAC once the show has loaded its palette over `bios`, what the BIOS
// mode set left there (pc::BiosDefaultPalette on the software PC).
TPalette6 ShowPalette(const TPalette6& bios);
