/*
 * Draws text from the 16-row bitmap font into fixed buffers of 32-bit pixels. Both screens first
 * fill their buffer with the background colour, then lay glyphs over it, since glyph drawing sets
 * only the font's lit pixels. Each buffer is static, so the returned pointer outlives the call but
 * the next call overwrites the picture.
 */
#include "host/web/text_screen.h"

#include <array>
#include <cstring>

#include "assets/assets.h"
#include "display/palette.h"
#include "pc/bios_palette.h"

namespace {

uint32_t Rgba(const TRgb6& c) {
  return 0xFF000000u | uint32_t{Widen6To8(c.B)} << 16 | uint32_t{Widen6To8(c.G)} << 8 |
         Widen6To8(c.R);
}

// Draws one string at (x, y), each font pixel `scale` pixels square.
template <size_t N>
void Glyphs(std::array<uint32_t, N>& px, int width, int x, int y, std::string_view text,
            uint32_t colour, int scale = 1) {
  // Unsigned, so that codes from 128 up index the font's upper half and not memory before it.
  for (unsigned char ch : text) {
    const uint8_t* glyph = FontData + ch * 16;
    for (int r = 0; r < 16 * scale; ++r)
      for (int b = 0; b < 8 * scale; ++b) {
        const int px_x = x + b, px_y = y + r;
        // Without the width test, a glyph past the right edge would continue at the left of the
        // next row.
        if (px_x < 0 || px_y < 0 || px_x >= width || static_cast<size_t>(px_y * width) >= N)
          continue;
        if (glyph[r / scale] & (0x80 >> (b / scale))) px[px_y * width + px_x] = colour;
      }
    x += 8 * scale;
  }
}

template <size_t N>
void Centred(std::array<uint32_t, N>& px, int y, std::string_view text, uint32_t colour,
             uint32_t shadow, int scale = 1) {
  // Seven characters at scale 3 are 168 pixels wide and start at x = 76.
  const int x = (kStartWidth - static_cast<int>(text.size()) * 8 * scale) / 2;
  Glyphs(px, kStartWidth, x + scale, y + scale, text, shadow, scale);
  Glyphs(px, kStartWidth, x, y, text, colour, scale);
}

}  // namespace

const uint8_t* DrawStartScreen() {
  static std::array<uint32_t, kStartWidth * kStartHeight> px;
  const TPalette6 pal = ShowPalette(pc::BiosDefaultPalette());
  px.fill(Rgba(pal[0]));
  // The show's three colour ramps as bands above and below the words.
  for (int x = 0; x < kStartWidth; ++x) {
    const int step = x * 64 / kStartWidth;
    for (int band = 0; band < 3; ++band) {
      // The middle band runs backwards: x = 0 takes entry 191 and x = 319 entry 128.
      const uint32_t c = Rgba(pal[64 + band * 64 + (band == 1 ? 63 - step : step)]);
      for (int t = 0; t < 2; ++t) {
        px[(40 + band * 3 + t) * kStartWidth + x] = c;
        px[(192 + band * 3 + t) * kStartWidth + x] = c;
      }
    }
  }
  const uint32_t white = Rgba(pal[15]), grey = Rgba(pal[8]), blue = Rgba(pal[255]),
                 dark = Rgba(pal[200]);
  Centred(px, 64, "Nulvane", blue, dark, 3);
  Centred(px, 116, "in the Real Mode", white, grey);
  Centred(px, 140, "an intro by Quarrymoth", grey, Rgba(pal[0]));
  Centred(px, 168, "click or press a key", white, grey);
  return reinterpret_cast<const uint8_t*>(px.data());
}

const uint8_t* DrawTextScreen(std::string_view cells, int cursor_column, int cursor_row) {
  static std::array<uint32_t, kTextWidth * kTextHeight> px;
  const TPalette6& bios = pc::BiosDefaultPalette();
  const uint32_t paper = Rgba(bios[0]), ink = Rgba(bios[7]);
  px.fill(paper);
  for (int row = 0; row < kTextRows; ++row) {
    const size_t at = static_cast<size_t>(row) * kTextColumns;
    // substr throws when its start lies beyond the end; a partial last row is merely shortened.
    if (at >= cells.size()) break;
    Glyphs(px, kTextWidth, 0, row * 16, cells.substr(at, kTextColumns), ink);
  }
  // The cursor's pixels are written without clipping, so this test alone keeps them inside the
  // buffer.
  if (cursor_column >= 0 && cursor_column < kTextColumns && cursor_row >= 0 &&
      cursor_row < kTextRows)
    for (int r = 14; r < 16; ++r)
      for (int b = 0; b < 8; ++b) px[(cursor_row * 16 + r) * kTextWidth + cursor_column * 8 + b] = ink;
  return reinterpret_cast<const uint8_t*>(px.data());
}
