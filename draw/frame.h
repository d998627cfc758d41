#pragma once
// Frames: 256x240 pixels, one palette index each, rows of 256 bytes.
//
// A place in a frame is a 16-bit position y*256 + x, and the drawing
// routines step through it in 16-bit arithmetic without clipping, as the
// show always did inside its 64 KB segments. So each frame owns a whole
// 64 KB: positions cannot leave it, and whatever lands in rows 240-255 is
// never shown, copied, composited or used as a mask.

#include <cstddef>
#include <cstdint>

inline constexpr int kFrameWidth = 256;
inline constexpr int kFrameHeight = 240;
inline constexpr size_t kFrameBytes = 61440;   // the visible 240 rows
inline constexpr size_t kFrameMemory = 65536;  // what a frame occupies

struct Frame {
  uint8_t Pixel[kFrameMemory];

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
