#pragma once
// The show's display mode: 320x240 in 256 colours, unchained, with room for
// three video pages; and its palette.

#include <cstdint>

// Register index in the low byte, value in the high byte: one 16-bit write
// to 3D4h each, in this order.
extern const uint16_t CrtcTable[10];

// Mode 13h, then unchained and re-timed to 480 lines, 240 rows; all of
// video memory cleared to colour 0.
void SetModeX();
// The three ramps and the fixed colours.
void SetPalette();
