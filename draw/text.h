#pragma once
// Text in the 8x16 font and transparent pictures. Positions are 16-bit
// and wrap; what falls below the frame's last row is dropped (draw/frame.h).

#include <cstdint>

#include "draw/frame.h"

// 256 glyphs of 16 bytes, glyph c at c*16, bit 7 the leftmost pixel.
extern const uint8_t* Font;

// Code page 866 text, ended by a 0 byte.
void DrawText(Frame* frame, uint16_t position, const char* text, uint8_t colour);
// Black text with a white edge on its lower right: the text at +2,+2 in
// colour 15, then at +1,+1 in colour 0. Nothing at the position itself.
void DrawShadowText(Frame* frame, uint16_t position, const char* text);
// Copies a picture, leaving the frame alone where a pixel is 255.
void DrawPicture(Frame* frame, uint16_t position, uint16_t width, uint16_t height,
                 const uint8_t* pixels);
