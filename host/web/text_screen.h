#pragma once
// The pictures of the page around the show, drawn with the show's 8x16
// font: the start screen (320x240) and the text screen the program returns
// to (80x25 characters, 640x400). Each returns four bytes a pixel, R G B A,
// in a buffer that stays valid until the next call of the same function.

#include <cstdint>
#include <string_view>

inline constexpr int kStartWidth = 320, kStartHeight = 240;
inline constexpr int kTextColumns = 80, kTextRows = 25;
inline constexpr int kTextWidth = kTextColumns * 8, kTextHeight = kTextRows * 16;

const uint8_t* DrawStartScreen();
// `cells` holds the screen row by row, 80 bytes a row in the font's code
// page; a short text leaves the rest blank. The cursor is drawn as an
// underline at (cursor_column, cursor_row) when both are on the screen.
const uint8_t* DrawTextScreen(std::string_view cells, int cursor_column = -1,
                              int cursor_row = -1);
