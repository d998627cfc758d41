#pragma once
// The VGA's colour table: 256 entries of three 6-bit components.

#include <array>
#include <cstdint>

struct TRgb6 {
  uint8_t R, G, B;  // 0..63 each
  bool operator==(const TRgb6&) const = default;
};

using TPalette6 = std::array<TRgb6, 256>;

// A 6-bit DAC component as an 8-bit display value: round(v * 255 / 63).
constexpr uint8_t Widen6To8(uint8_t v) {
  return static_cast<uint8_t>((v * 255 + 31) / 63);
}
