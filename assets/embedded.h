#pragma once
// Arrays generated at build time from the files in assets/ by the embedding
// tool (tools/embed).

#include <cstdint>

extern const uint8_t PicturePixels1[48 * 48];
extern const uint8_t PicturePixels2[48 * 48];
extern const uint8_t PicturePixels3[48 * 48];
extern const uint8_t PicturePixels4[118 * 130];
extern const uint8_t PicturePixels5[96 * 96];
extern const uint8_t PicturePixels6[122 * 123];
extern const uint8_t PicturePixels7[256 * 152];
extern const uint8_t PicturePixels8[183 * 97];
extern const uint8_t PicturePixels9[203 * 162];
