#pragma once
// The data the program carries: nine pictures, the font, the dot logo and
// the music module. All of it is read only.

#include <cstddef>
#include <cstdint>

struct TPicture {
  uint16_t Width;
  uint16_t Height;
  const uint8_t* Pixels;  // Width x Height palette indices, 255 transparent
};

inline constexpr int kPictureCount = 9;
// Pictures are numbered 1 to 9; entry n - 1 is picture n.
extern const TPicture Pictures[kPictureCount];
constexpr const TPicture* Picture(int number) { return &Pictures[number - 1]; }

inline constexpr size_t kFontBytes = 4096;
extern const uint8_t FontData[kFontBytes];

inline constexpr int kDotLogoColumns = 52;
inline constexpr int kDotLogoRows = 29;
// One byte a cell, row-major; 0 empty, anything else a dot.
extern const uint8_t DotLogo[kDotLogoColumns * kDotLogoRows];

inline constexpr size_t kMusicModuleBytes = 11955;
extern const uint8_t MusicModule[kMusicModuleBytes];

// Sizes of the pictures, by number.
struct TPictureSize {
  uint16_t Width, Height;
};
inline constexpr TPictureSize kPictureSizes[kPictureCount] = {
    {48, 48}, {48, 48}, {48, 48}, {118, 130}, {96, 96},
    {122, 123}, {256, 152}, {183, 97}, {203, 162}};
inline constexpr int kBackdropPicture = 5;  // opaque: contains no 255
