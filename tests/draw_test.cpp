// Frame operations, shifts, text and pictures.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "assets/assets.h"
#include "draw/frame_ops.h"
#include "draw/text.h"
#include "scenes/page_script.h"
#include "scenes/scene.h"
#include "test_machine.h"

namespace {

// The pattern holds only 1 to 63, so adding 40h gives at most 7Fh. No byte carries into the next
// one, which is why the sums can be checked byte by byte.
TEST(FrameOps, FillCopyAndAdd) {
  TestFrame a, b;
  FillFrame(a, 0xFF);
  for (size_t i = 0; i < kFrameBytes; ++i) ASSERT_EQ(a->Pixel[i], 0xFF);
  for (size_t i = 0; i < kFrameBytes; ++i) a->Pixel[i] = static_cast<uint8_t>(1 + i % 63);
  CopyFrame(a, b);
  EXPECT_EQ(0, std::memcmp(a->Data(), b->Data(), kFrameBytes));
  AddToFrame(b, 0);
  EXPECT_EQ(0, std::memcmp(a->Data(), b->Data(), kFrameBytes));
  AddToFrame(b, 0x40);
  for (size_t i = 0; i < kFrameBytes; ++i) ASSERT_EQ(b->Pixel[i], a->Pixel[i] + 0x40);
  EXPECT_EQ(a->Pixel[0], 1) << "the source is left alone";
}

// Four bytes are added as one little-endian word. In word 0, 3Fh + C8h = 107h leaves 07h and
// carries 1, so the next byte is 10h + C8h + 1 = D9h. In word 1, F0h + C8h = 1B8h leaves B8h, and
// byte 8 still comes out as D8h because the carry does not cross into word 2.
TEST(FrameOps, AddCarriesWithinAWordOnly) {
  TestFrame f;
  FillFrame(f, 0x10);
  f->Pixel[0] = 0x3F;   // word 0: 3F 10 10 10
  f->Pixel[7] = 0xF0;   // word 1's top byte overflows: the carry is dropped
  f->Pixel[8] = 0x10;
  AddToFrame(f, 0xC8);
  const uint8_t want[] = {0x07, 0xD9, 0xD8, 0xD8, 0xD8, 0xD8, 0xD8, 0xB8, 0xD8};
  for (size_t i = 0; i < std::size(want); ++i) EXPECT_EQ(f->Pixel[i], want[i]) << i;
}

// A 2x2 dot is drawn only when all four pixels are inside the 256x240
// frame: its top-left pixel at x 0..254, y 0..238.
TEST(FrameOps, PlotSquareOnlyInsideTheFrame) {
  // The far-out values catch coordinates cut to 16 bits before the range check: 65536 would become
  // row 0 and the dot would be drawn.
  struct Case { int x, y; bool drawn; };
  const Case cases[] = {{0, 0, true},     {254, 0, true},    {255, 0, false}, {-1, 0, false},
                        {0, 238, true},   {0, 239, false},   {0, -1, false},  {254, 238, true},
                        {255, 238, false}, {254, 239, false}, {256, 5, false}, {100, 300, false},
                        {-70000, 3, false}, {3, 65536, false}};
  for (const Case& c : cases) {
    TestFrame f;
    FillFrame(f, 0);
    PlotSquare(f, c.x, c.y, 9);
    // Counting over the frame, not just around the dot, catches a partly clipped dot and one whose
    // right half wraps: x 255 plus 1 is the first pixel of the next row.
    int inked = 0;
    for (size_t i = 0; i < kFrameBytes; ++i) inked += f->Pixel[i] == 9;
    EXPECT_EQ(inked, c.drawn ? 4 : 0) << c.x << "," << c.y;
    if (c.drawn) {
      EXPECT_EQ(f.At(c.x, c.y), 9);
      EXPECT_EQ(f.At(c.x + 1, c.y), 9);
      EXPECT_EQ(f.At(c.x, c.y + 1), 9);
      EXPECT_EQ(f.At(c.x + 1, c.y + 1), 9);
    }
  }
}

// 96 divides neither 256 nor 240, so the third column of tiles is cut to 64 pixels and the third
// row to 48. The frame's last pixel (255, 239) therefore comes from tile pixel (255 - 192, 239 -
// 192) = (63, 47).
TEST(FrameOps, TileBackdropRepeatsEveryNinetySixPixels) {
  std::vector<uint8_t> tile(96 * 96);
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 96; ++x) tile[y * 96 + x] = static_cast<uint8_t>(x + 2 * y);
  tile[0] = 255;  // copied as it is
  TestFrame f;
  TileBackdrop(f, tile.data());
  struct Case { int fx, fy, tx, ty; };
  const Case cases[] = {{0, 0, 0, 0},      {96, 0, 0, 0},   {192, 0, 0, 0}, {0, 96, 0, 0},
                        {0, 192, 0, 0},    {255, 239, 63, 47}, {191, 191, 95, 95},
                        {100, 200, 4, 8}};
  for (const Case& c : cases)
    EXPECT_EQ(f.At(c.fx, c.fy), tile[c.ty * 96 + c.tx]) << c.fx << "," << c.fy;
}

// The count is in 16-bit words, so 2048 words end exactly before byte 4096, and a count of 0 must
// store nothing. The value goes in low byte first.
TEST(FrameOps, FillWordsStoresExactlyCountWords) {
  TestFrame f;
  FillFrame(f, 9);
  FillWords(f->Data(), 0, 0);
  EXPECT_EQ(f->Pixel[0], 9);
  FillWords(f->Data(), 2048, 0);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(f->Pixel[i], 0);
  EXPECT_EQ(f->Pixel[4096], 9);
  FillWords(f->Data(), 1, 0x1234);
  EXPECT_EQ(f->Pixel[0], 0x34);
  EXPECT_EQ(f->Pixel[1], 0x12);
}

// Negative values round towards minus infinity, unlike division: -7 / 4 gives -1, but the shift
// gives -2. The result is then cut to its low 16 bits, so 12345678h shifted by 4 is 1234567h and
// comes back as 4567h.
TEST(Shifts, RoundDownAndKeepSixteenBits) {
  struct Case { int16_t got, want; };
  const Case cases[] = {
      {ShiftDown8(-1), -1},           {ShiftDown8(-257), -2},
      {ShiftDown8(255), 0},           {ShiftDown2(7), 1},
      {ShiftDown2(-7), -2},           {ShiftDown4(0x12345678), 0x4567},
      {ShiftDown10(-1024), -1},       {ShiftDown11(0x7FFFFFFF), -1},  // 0xFFFFF low 16
      {ShiftDown(-2512, 8), -10},     {ShiftDown(100, 0), 100}};
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << i;
}

class TextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each glyph: its code in every row, so each row lights a known pattern.
    for (int c = 0; c < 256; ++c)
      for (int r = 0; r < 16; ++r) font[c * 16 + r] = static_cast<uint8_t>(c);
    for (int r = 0; r < 16; ++r) font[0x20 * 16 + r] = 0;
    Font = font;
    std::memset(f->Data(), 3, kFrameBytes);
  }
  void TearDown() override { Font = nullptr; }
  int Changed() {
    int n = 0;
    for (size_t i = 0; i < kFrameBytes; ++i) n += f->Pixel[i] != 3;
    return n;
  }
  uint8_t font[4096];
  TestFrame f;
};

TEST_F(TextTest, EmptyStringAndSpacesDrawNothing) {
  DrawText(f, 0, "", 9);
  DrawText(f, 0, "   ", 9);
  EXPECT_EQ(Changed(), 0);
  DrawText(f, 0, "  \xFF", 9);  // the third cell starts at column 16
  EXPECT_EQ(f.At(15, 0), 3);
  EXPECT_EQ(f.At(16, 0), 9);
}

TEST_F(TextTest, OneCharacterStaysInItsCell) {
  DrawText(f, 0, "\xFF", 9);
  EXPECT_EQ(Changed(), 8 * 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(f.At(x, y), 9);
}

// Where char is signed, A0h is negative and would index before the font. Bits 7 and 5 light
// columns 0 and 2, so x 10 and 12 are inked over 16 rows, 32 pixels in all.
TEST_F(TextTest, GlyphsAreFoundByUnsignedCodeBitSevenLeftmost) {
  DrawText(f, Position(10, 20), "\xA0", 5);  // CP866 small a: glyph A0h = 1010 0000
  EXPECT_EQ(f.At(10, 20), 5);
  EXPECT_EQ(f.At(11, 20), 3);
  EXPECT_EQ(f.At(12, 20), 5);
  EXPECT_EQ(f.At(13, 35), 3);
  EXPECT_EQ(f.At(12, 35), 5);
  EXPECT_EQ(Changed(), 2 * 16);
}

// The black copy is offset by (1, 1) and covers x 41..48, y 51..66. The copy in colour 15 is
// offset by (2, 2) and shows only where it sticks out, in column 49 and row 67.
TEST_F(TextTest, ShadowLeavesItsOwnRowAndColumnAndBlackWins) {
  DrawShadowText(f, Position(40, 50), "\xFF");
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(f.At(40 + i, 50), 3);
    EXPECT_EQ(f.At(40, 50 + i), 3);
  }
  EXPECT_EQ(f.At(41, 51), 0);
  EXPECT_EQ(f.At(48, 66), 0) << "overlap: the black copy is drawn last";
  EXPECT_EQ(f.At(49, 52), 15);
  EXPECT_EQ(f.At(42, 67), 15);
}

TEST_F(TextTest, PositionsWrapAndRowsBelowTheFrameAreDropped) {
  // A cell at row 255 runs past position 65535 and wraps to the top rows;
  // its first row, like every row from 240 on, is no part of the frame.
  DrawText(f, Position(0, 255), "\xFF", 9);
  EXPECT_EQ(f.At(7, 0), 9);
  EXPECT_EQ(f.At(7, 14), 9);
  EXPECT_EQ(f.At(0, 15), 3);
  EXPECT_EQ(Changed(), 8 * 15);
  // A cell from row 230 keeps its top ten rows.
  DrawText(f, Position(100, 230), "\xFF", 9);
  EXPECT_EQ(f.At(100, 239), 9);
  EXPECT_EQ(Changed(), 8 * 25);
}

TEST_F(TextTest, EveryRowPatternAsPixelByPixelAtEveryKindOfPlace) {
  // All 256 codes (each lights its own code's pattern in every row), over
  // a frame of varied bytes, at places in the middle, across the last row,
  // below it and where a row runs past position 65535.
  for (uint16_t at : {Position(0, 0), Position(3, 100), Position(250, 230), Position(252, 255),
                      Position(255, 250), Position(200, 255), Position(7, 239)}) {
    for (size_t i = 0; i < kFrameBytes; ++i) f->Pixel[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> want(f->Data(), f->Data() + kFrameBytes);
    uint16_t cell = at;
    for (int code = 1; code < 256; ++code) {
      const uint8_t colour = static_cast<uint8_t>(code ^ 0x5A);
      for (int r = 0; r < 16; ++r)
        for (int b = 0; b < 8; ++b)
          if (const uint16_t p = static_cast<uint16_t>(cell + r * 256 + b);
              (font[code * 16 + r] & (0x80 >> b)) && p < kFrameBytes)
            want[p] = colour;
      const char text[2] = {static_cast<char>(code), 0};
      DrawText(f, cell, text, colour);
      cell = static_cast<uint16_t>(cell + 8);
    }
    ASSERT_EQ(std::vector<uint8_t>(f->Data(), f->Data() + kFrameBytes), want) << at;
  }
}

// The picture is stored row by row, so with width 3 its fourth byte, 8, lands at (5, 6). Byte 255
// is skipped, while 0 is an ordinary colour.
TEST(Picture, TransparentBytesLeaveTheFrameAndZeroIsDrawn) {
  TestFrame f;
  FillFrame(f, 3);
  const uint8_t clear[6] = {255, 255, 255, 255, 255, 255};
  DrawPicture(f, Position(5, 5), 3, 2, clear);
  for (size_t i = 0; i < kFrameBytes; ++i) ASSERT_EQ(f->Pixel[i], 3);
  const uint8_t pic[6] = {0, 255, 7, 8, 9, 255};
  DrawPicture(f, Position(5, 5), 3, 2, pic);
  EXPECT_EQ(f.At(5, 5), 0);
  EXPECT_EQ(f.At(6, 5), 3);
  EXPECT_EQ(f.At(7, 5), 7);
  EXPECT_EQ(f.At(5, 6), 8);
  EXPECT_EQ(f.At(7, 6), 3);
  EXPECT_EQ(f.At(8, 5), 3);
}

TEST(Picture, FullWidthRowsAndRowsBelowTheFrameAreDropped) {
  TestFrame f;
  FillFrame(f, 3);
  std::vector<uint8_t> pic(256 * 152);
  for (size_t i = 0; i < pic.size(); ++i) pic[i] = static_cast<uint8_t>(i / 256);
  DrawPicture(f, Position(0, 104), 256, 152, pic.data());  // the keyboard page
  EXPECT_EQ(f.At(0, 103), 3);
  EXPECT_EQ(f.At(0, 104), 0);
  EXPECT_EQ(f.At(255, 104), 0);
  EXPECT_EQ(f.At(0, 239), 135);
  EXPECT_EQ(f.At(255, 239), 135);
  // A picture whose rows run past 65535 comes back at the top.
  FillFrame(f, 3);
  DrawPicture(f, Position(0, 250), 256, 10, pic.data());
  EXPECT_EQ(f.At(0, 0), 6);
  EXPECT_EQ(f.At(255, 3), 9);
  EXPECT_EQ(f.At(0, 4), 3);
}

// Every drawing into a frame stays inside its 61,440 bytes: the whole page
// script and text, shadowed text and pictures across and below the last
// row, into a frame followed by bytes that must stay as they were (and that
// AddressSanitizer, on the tests' own frames, would also report).
TEST(Picture, NothingIsWrittenPastTheLastRow) {
  constexpr size_t kGuard = 65536 - kFrameBytes;
  std::vector<uint8_t> memory(kFrameBytes + kGuard, 0);
  Frame* f = reinterpret_cast<Frame*>(memory.data());
  auto guard_intact = [&] {
    for (size_t i = kFrameBytes; i < memory.size(); ++i)
      if (memory[i] != 0xEE) return false;
    return true;
  };
  std::fill(memory.begin() + kFrameBytes, memory.end(), 0xEE);
  Font = FontData;
  for (const TPageItem& item : PageScript) {
    if (item.X == 255 && item.Y == 255) continue;
    DrawPageItem(f, item);
    ASSERT_TRUE(guard_intact()) << "item at " << int{item.X} << "," << int{item.Y};
  }
  const TPicture* tall = Picture(9);
  const uint16_t places[] = {Position(0, 232), Position(250, 239), Position(0, 240),
                             Position(255, 255), Position(100, 200)};
  for (uint16_t at : places) {
    DrawText(f, at, "\xDB\xDB\xDB", 9);
    DrawShadowText(f, at, "\xDB\xDB\xDB");
    DrawPicture(f, at, tall->Width, tall->Height, tall->Pixels);
    ASSERT_TRUE(guard_intact()) << at;
  }
  Font = nullptr;
}

}  // namespace
