#include "draw/text.h"

const uint8_t* Font = nullptr;

void DrawText(Frame* frame, uint16_t position, const char* text, uint8_t colour) {
  for (; *text != 0; ++text) {
    const uint8_t* glyph = Font + static_cast<uint8_t>(*text) * 16;
    uint16_t p = position;
    for (int r = 0; r < 16; ++r) {
      const uint8_t bits = glyph[r];
      for (int b = 0; b < 8; ++b, ++p)
        if (bits & (0x80 >> b)) (*frame)[p] = colour;
      p += 248;  // 16-bit: wraps like the segment offset it models
    }
    position += 8;
  }
}

void DrawShadowText(Frame* frame, uint16_t position, const char* text) {
  DrawText(frame, static_cast<uint16_t>(position + 0x0202), text, 15);
  DrawText(frame, static_cast<uint16_t>(position + 0x0101), text, 0);
}

void DrawPicture(Frame* frame, uint16_t position, uint16_t width, uint16_t height,
                 const uint8_t* pixels) {
  uint16_t p = position;
  for (uint16_t r = 0; r < height; ++r) {
    for (uint16_t c = 0; c < width; ++c, ++p, ++pixels)
      if (*pixels != 255) (*frame)[p] = *pixels;
    p += static_cast<uint16_t>(256 - width);
  }
}
