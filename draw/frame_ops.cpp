#include "draw/frame_ops.h"

#include <cstring>

void FillFrame(Frame* frame, uint8_t value) {
  std::memset(frame->Data(), value, kFrameBytes);
}

void AddToFrame(Frame* frame, uint8_t value) {
  if (value == 0) return;  // the pool's plasmas are made with base 0
  const uint32_t v = value * 0x01010101u;
  uint8_t* p = frame->Data();
  for (size_t i = 0; i < kFrameBytes; i += 4) {
    uint32_t word;
    std::memcpy(&word, p + i, 4);  // little-endian: byte 4m is the low byte
    word += v;
    std::memcpy(p + i, &word, 4);
  }
}

void CopyFrame(const Frame* source, Frame* destination) {
  std::memmove(destination->Data(), source->Data(), kFrameBytes);
}

void TileBackdrop(Frame* frame, const uint8_t* tile) {
  // Three bands of 96, 96 and 48 rows, each row as pieces of 96, 96 and 64
  // bytes from the same tile row.
  uint8_t* out = frame->Data();
  for (int y = 0; y < kFrameHeight; ++y) {
    const uint8_t* row = tile + (y % 96) * 96;
    std::memcpy(out, row, 96);
    std::memcpy(out + 96, row, 96);
    std::memcpy(out + 192, row, 64);
    out += 256;
  }
}

void FillWords(uint8_t* destination, uint16_t count, uint16_t value) {
  for (uint16_t i = 0; i < count; ++i) {
    destination[2 * i] = static_cast<uint8_t>(value);
    destination[2 * i + 1] = static_cast<uint8_t>(value >> 8);
  }
}
