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

// The DAC contents once the show has loaded its palette.
TPalette6 ShowPalette();
