#pragma once
// The colour table of the show, as plain data.
//
// The DAC holds 256 entries of three 6-bit components. Entries 0-15 and 49-63
// keep the values the BIOS loads with mode 13h, 16-48 are the show's fixed
// colours, and 64-255 are three 64-step ramps (green, falling red, blue).

#include <array>
#include <cstdint>

struct TRgb6 {
  uint8_t R, G, B;  // 0..63 each
  bool operator==(const TRgb6&) const = default;
};

using TPalette6 = std::array<TRgb6, 256>;

// The 256-colour palette the VGA BIOS loads when it sets mode 13h.
const TPalette6& BiosDefaultPalette();

// The first DAC entry to load, then 33 triples: entries 16-48.
extern const uint8_t FixedColours[100];

// The DAC contents once the show has loaded its palette.
TPalette6 ShowPalette();

// A 6-bit DAC component as an 8-bit display value: round(v * 255 / 63).
constexpr uint8_t Widen6To8(uint8_t v) {
  return static_cast<uint8_t>((v * 255 + 31) / 63);
}
