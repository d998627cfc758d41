#pragma once
// Frames: 256x240 pixels, one palette index each, rows of 256 bytes.
//
// A place in a frame is a 16-bit position y*256 + x, and the drawing
// routines step through it in 16-bit arithmetic, as the show always did
// inside its 64 KB segments: a row that runs past column 255 goes on at the
// left of the next, and a position past 65,535 wraps to the top. A frame
// holds only the 240 rows that are shown, 61,440 bytes: a position in rows
// 240-255 names no pixel, and whatever a drawing puts there is dropped
// (Frame::Put), which is what the show would have shown of it.

#include <cstddef>
#include <cstdint>

inline constexpr int kFrameWidth = 256;
inline constexpr int kFrameHeight = 240;
inline constexpr size_t kFrameBytes = 61440;  // 240 rows of 256

struct Frame {
  uint8_t Pixel[kFrameBytes];

  // A drawing's store: nothing past the last row.
  void Put(uint16_t position, uint8_t colour) {
    if (position < kFrameBytes) Pixel[position] = colour;
  }
  // Only for positions inside the 240 rows.

  uint8_t& operator[](uint16_t position) { return Pixel[position]; }
  uint8_t operator[](uint16_t position) const { return Pixel[position]; }
  uint8_t* Data() { return Pixel; }
  const uint8_t* Data() const { return Pixel; }
};

constexpr uint16_t Position(int x, int y) {
  return static_cast<uint16_t>(y * 256 + x);
}

// The three frames of the show: the scene being changed to, the scene on
// screen (what ShowFrame presents while a scene holds), and the mask that
// blends them (ShowBlend).
extern Frame* IncomingFrame;
extern Frame* ShownFrame;
extern Frame* MaskFrame;
