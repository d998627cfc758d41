#include "draw/text.h"

#include <array>
#include <bit>
#include <cstring>

const uint8_t* Font = nullptr;

namespace {

// Which bytes of a 4-byte little-endian word four bits of a glyph row
// light: the highest bit, the leftmost pixel, is the lowest byte. Two of
// them make a row's 8 bytes (a table of all 256 rows would take 2 KB of the
// DOS program's memory).
constexpr std::array<uint32_t, 16> kNibbleBytes = [] {
  std::array<uint32_t, 16> bytes{};
  for (int bits = 0; bits < 16; ++bits)
    for (int b = 0; b < 4; ++b)
      if (bits & (0x8 >> b)) bytes[bits] |= uint32_t{0xFF} << (8 * b);
  return bytes;
}();

// One glyph row, pixel by pixel, from `p` on: positions wrap at 64 KB, and
// those below the frame's last row are dropped.
void DrawRowBits(Frame* frame, uint16_t p, uint8_t bits, uint8_t colour) {
  for (int b = 0; b < 8; ++b, ++p)
    if (bits & (0x80 >> b)) frame->Put(p, colour);
}

}  // namespace

void DrawText(Frame* frame, uint16_t position, const char* text, uint8_t colour) {
  const uint64_t ink = colour * 0x0101010101010101u;
  for (; *text != 0; ++text) {
    const uint8_t* glyph = Font + static_cast<uint8_t>(*text) * 16;
    uint16_t p = position;
    for (int r = 0; r < 16; ++r) {
      const uint8_t bits = glyph[r];
      // A row that lies inside the frame is merged as one word: the lit
      // bytes take the colour, the others are written back as they were.
      if constexpr (std::endian::native == std::endian::little) {
        if (bits != 0 && p <= kFrameBytes - 8) {
          const uint64_t lit =
              kNibbleBytes[bits >> 4] | uint64_t{kNibbleBytes[bits & 15]} << 32;
          uint64_t word;
          std::memcpy(&word, frame->Data() + p, 8);
          word = (word & ~lit) | (ink & lit);
          std::memcpy(frame->Data() + p, &word, 8);
        } else if (bits != 0) {
          DrawRowBits(frame, p, bits, colour);
        }
      } else {
        DrawRowBits(frame, p, bits, colour);
      }
      p += 256;  // 16-bit: wraps like the segment offset it models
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
      if (*pixels != 255) frame->Put(p, *pixels);
    p += static_cast<uint16_t>(256 - width);
  }
}
