#pragma once
// The page script: headers (X = Y = 255) start pages and name their
// background; the items between draw texts and pictures.

#include <cstdint>

struct TPageItem {
  uint8_t X;
  uint8_t Y;
  uint8_t Kind;
  const void* Data;  // text, TPicture, or nothing for a header
};

inline constexpr int kPageItems = 72;
extern const TPageItem PageScript[kPageItems];

// Item kinds and background kinds.
inline constexpr uint8_t kShadowText = 0xFB;
inline constexpr uint8_t kPicture = 0xFD;
inline constexpr uint8_t kBackdrop = 0xF9;
inline constexpr uint8_t kSamePlasma = 0xFC;
inline constexpr uint8_t kContinue = 0xFE;

inline bool IsHeader(const TPageItem& item) { return item.X == 255 && item.Y == 255; }
