#include "pc/bios_palette.h"

namespace pc {

namespace {

// The BIOS table: the sixteen EGA colours, a 16-step grey ramp, then nine
// 24-step hue wheels (three intensities times three saturations), then eight
// blacks. Each wheel walks blue -> magenta -> red -> yellow -> green -> cyan
// -> blue through five levels from the wheel's low to its high value.
TPalette6 MakeBiosPalette() {
  TPalette6 p{};
  static constexpr TRgb6 kEga[16] = {
      {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
      {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
      {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
      {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  static constexpr uint8_t kGrey[16] = {0,  5,  8,  11, 14, 17, 20, 24,
                                        28, 32, 36, 40, 45, 50, 56, 63};
  static constexpr uint8_t kLevels[9][5] = {
      {0, 16, 31, 47, 63},  {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
      {0, 7, 14, 21, 28},   {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
      {0, 4, 8, 12, 16},    {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
  for (int i = 0; i < 16; ++i) p[i] = kEga[i];
  for (int i = 0; i < 16; ++i) p[16 + i] = {kGrey[i], kGrey[i], kGrey[i]};
  for (int w = 0; w < 9; ++w) {
    const uint8_t* l = kLevels[w];
    const uint8_t lo = l[0], hi = l[4];
    for (int h = 0; h < 24; ++h) {
      const int seg = h / 4, step = h % 4;
      const uint8_t up = l[step], down = l[4 - step];
      TRgb6 c{};
      switch (seg) {
        case 0: c = {up, lo, hi}; break;    // blue, red rising
        case 1: c = {hi, lo, down}; break;  // magenta, blue falling
        case 2: c = {hi, up, lo}; break;    // red, green rising
        case 3: c = {down, hi, lo}; break;  // yellow, red falling
        case 4: c = {lo, hi, up}; break;    // green, blue rising
        default: c = {lo, down, hi}; break; // cyan, green falling
      }
      p[32 + w * 24 + h] = c;
    }
  }
  // 248-255 stay black.
  return p;
}

}  // namespace

const TPalette6& BiosDefaultPalette() {
  static const TPalette6 palette = MakeBiosPalette();
  return palette;
}

}  // namespace pc
