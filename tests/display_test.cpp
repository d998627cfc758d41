// Display mode, palette and page presentation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "display/modex.h"
#include "display/palette.h"
#include "display/plane_sort.h"
#include "display/present.h"
#include "test_machine.h"
#include "pc/bios_palette.h"

namespace {

TEST(Palette, WideningIsRoundedOverAllSixtyFourValues) {
  for (int v = 0; v < 64; ++v)
    EXPECT_EQ(Widen6To8(static_cast<uint8_t>(v)), std::lround(v * 255.0 / 63)) << v;
}

TEST(Palette, BiosEntriesTheShowKeepsMatchThePublishedDefaults) {
  struct Row { int entry; TRgb6 rgb; };
  const Row rows[] = {
      {0, {0, 0, 0}},     {1, {0, 0, 42}},    {2, {0, 42, 0}},    {3, {0, 42, 42}},
      {4, {42, 0, 0}},    {5, {42, 0, 42}},   {6, {42, 21, 0}},   {7, {42, 42, 42}},
      {8, {21, 21, 21}},  {9, {21, 21, 63}},  {10, {21, 63, 21}}, {11, {21, 63, 63}},
      {12, {63, 21, 21}}, {13, {63, 21, 63}}, {14, {63, 63, 21}}, {15, {63, 63, 63}},
      {49, {0, 63, 16}},  {50, {0, 63, 31}},  {51, {0, 63, 47}},  {52, {0, 63, 63}},
      {53, {0, 47, 63}},  {54, {0, 31, 63}},  {55, {0, 16, 63}},  {56, {31, 31, 63}},
      {57, {39, 31, 63}}, {58, {47, 31, 63}}, {59, {55, 31, 63}}, {60, {63, 31, 63}},
      {61, {63, 31, 55}}, {62, {63, 31, 47}}, {63, {63, 31, 39}}};
  const TPalette6 show = ShowPalette(pc::BiosDefaultPalette());
  for (const Row& row : rows) {
    EXPECT_EQ(pc::BiosDefaultPalette()[row.entry], row.rgb) << row.entry;
    EXPECT_EQ(show[row.entry], row.rgb) << row.entry;
  }
}

TEST(Palette, SetPaletteLoadsRampsAndFixedColoursIntoTheDac) {
  TestMachine m;
  SetModeX();
  SetPalette();
  const TPalette6& dac = m.Machine.vga.Dac();
  EXPECT_EQ(dac, ShowPalette(pc::BiosDefaultPalette()));
  const std::pair<int, TRgb6> rows[] = {
      {64, {0, 0, 0}},   {127, {0, 63, 0}}, {128, {63, 0, 0}}, {191, {0, 0, 0}},
      {192, {0, 0, 0}},  {255, {0, 0, 63}}, {16, {63, 60, 60}}, {48, {37, 25, 25}},
      {26, {35, 12, 0}}, {44, {63, 63, 0}}};
  for (const auto& [entry, rgb] : rows) EXPECT_EQ(dac[entry], rgb) << entry;
}

// The mode set leaves three quarters of video memory as it was (the BIOS
// clears only what its chain-4 window reaches), so every byte of every plane
// is dirtied first: only the mode's own clear can make them all 0.
TEST(ModeX, ClearsEveryByteOfVideoMemory) {
  TestMachine m;
  pc::Vga& vga = m.Machine.vga;
  vga.SetMode(0x13);
  vga.Out16(0x3C4, 0x0604);
  vga.Out16(0x3C4, 0x0F02);
  for (int i = 0; i < 65536; ++i) vga.Store8(static_cast<uint16_t>(i), static_cast<uint8_t>(i | 1));
  SetModeX();
  for (int p = 0; p < 4; ++p)
    for (int i = 0; i < 65536; ++i) ASSERT_EQ(vga.Plane(p)[i], 0) << p << ":" << i;
  std::vector<uint8_t> picture(320 * 240, 1);
  vga.ScanOut(picture.data());
  EXPECT_EQ(std::count(picture.begin(), picture.end(), 0), 320 * 240);
}

// The registers as 320x240 needs them, written out here rather than taken
// from the mode's own table; and what they mean, decoded.
TEST(ModeX, RegistersGive320x240In80AddressRows) {
  TestMachine m;
  pc::Vga& vga = m.Machine.vga;
  SetModeX();
  EXPECT_EQ(vga.Sequencer(4), 0x06) << "chain-4 and odd/even off";
  EXPECT_EQ(vga.Sequencer(2), 0x0F) << "Map Mask left on all planes";
  EXPECT_EQ(vga.Sequencer(0), 0x03) << "sequencer running";
  EXPECT_EQ(vga.MiscOutput(), 0xE3);
  const std::pair<int, int> wanted[] = {
      {0x06, 0x0D}, {0x07, 0x3E}, {0x09, 0x41}, {0x10, 0xEA}, {0x11, 0x8C}, {0x12, 0xDF},
      {0x13, 0x28}, {0x14, 0x00}, {0x15, 0xE7}, {0x16, 0x06}, {0x17, 0xE3}, {0x0C, 0x00},
      {0x0D, 0x00}};
  for (const auto& [index, value] : wanted)
    EXPECT_EQ(vga.Crtc(static_cast<uint8_t>(index)), value) << "CRTC " << std::hex << index;
  // Every other register keeps what the BIOS left for mode 13h.
  pc::Vga bios;
  bios.SetMode(0x13);
  for (int index = 0; index < 0x19; ++index) {
    if (std::any_of(std::begin(wanted), std::end(wanted),
                    [&](const auto& w) { return w.first == index; }))
      continue;
    EXPECT_EQ(vga.Crtc(static_cast<uint8_t>(index)), bios.Crtc(static_cast<uint8_t>(index)))
        << "CRTC " << std::hex << index;
  }

  // Ten-bit vertical values: bits 8 and 9 come from the overflow register
  // (and bit 9 of blanking start from the maximum scan line register).
  const int overflow = vga.Crtc(0x07), scan = vga.Crtc(0x09);
  auto vertical = [&](int low, int bit8, int bit9, int bit9_reg) {
    return vga.Crtc(static_cast<uint8_t>(low)) | ((overflow >> bit8) & 1) << 8 |
           ((bit9_reg >> bit9) & 1) << 9;
  };
  EXPECT_EQ(vertical(0x06, 0, 5, overflow), 0x20D) << "vertical total";
  EXPECT_EQ(vertical(0x12, 1, 6, overflow) + 1, 480) << "displayed lines";
  EXPECT_EQ(vertical(0x10, 2, 7, overflow), 490) << "retrace start";
  EXPECT_EQ(vertical(0x15, 3, 5, scan), 487) << "blanking start";
  EXPECT_EQ((scan & 0x1F) + 1, 2) << "scan lines a row: 480 lines make 240 rows";
  EXPECT_TRUE(vga.Crtc(0x11) & 0x80) << "protect bit set again";
  EXPECT_FALSE(vga.Crtc(0x14) & 0x40) << "doubleword addressing off";
  EXPECT_TRUE(vga.Crtc(0x17) & 0x40) << "byte addressing on";
  EXPECT_EQ(vga.Crtc(0x13) * 2, 80) << "addresses a row";
}

TEST(Present, NextPageCyclesThroughThreePages) {
  PageCycle = kPageCycleStart;
  const uint16_t pages[] = {0x5008, 0xA008, 0x0008, 0x5008, 0xA008, 0x0008, 0x5008};
  const uint32_t cycles[] = {0x00A05050, 0x5000A0A0, 0xA0500000};
  for (size_t i = 0; i < std::size(pages); ++i) {
    EXPECT_EQ(NextPage(), pages[i]) << i;
    EXPECT_EQ(PageCycle, cycles[i % 3]) << i;
  }
  PageCycle = kPageCycleStart;
}

class PresentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PageCycle = kPageCycleStart;
    SetModeX();
    IncomingFrame = incoming;
    ShownFrame = shown;
    MaskFrame = mask;
  }
  void TearDown() override { IncomingFrame = ShownFrame = MaskFrame = nullptr; }
  std::vector<uint8_t> Screen() {
    std::vector<uint8_t> picture(320 * 240);
    m.Machine.vga.ScanOut(picture.data());
    return picture;
  }
  TestMachine m;
  TestFrame incoming, shown, mask;
};

TEST_F(PresentTest, FrameLandsCentredWithBlackMargins) {
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 256; ++x) shown.At(x, y) = static_cast<uint8_t>(1 + (x * 7 + y * 3) % 255);
  ShowFrame(shown);
  EXPECT_EQ(m.Machine.vga.StartAddress(), 0x5000);
  const auto screen = Screen();
  for (int y = 0; y < 240; ++y)
    for (int sx = 0; sx < 320; ++sx) {
      const uint8_t want = (sx < 32 || sx >= 288) ? 0 : shown.At(sx - 32, y);
      ASSERT_EQ(screen[y * 320 + sx], want) << sx << "," << y;
    }
  // The same frame again: the same picture, on the next page.
  ShowFrame(shown);
  EXPECT_EQ(m.Machine.vga.StartAddress(), 0xA000);
  EXPECT_EQ(Screen(), screen);
  ShowFrame(shown);
  EXPECT_EQ(m.Machine.vga.StartAddress(), 0x0000);
  EXPECT_EQ(Screen(), screen);
}

TEST_F(PresentTest, BlendTakesIncomingWhereMaskBitSevenIsSet) {
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 256; ++x) {
      incoming.At(x, y) = 200;
      shown.At(x, y) = 100;
      mask.At(x, y) = static_cast<uint8_t>(x);  // 00h..FFh across each row
    }
  ShowBlend();
  const auto screen = Screen();
  for (int y = 0; y < 240; y += 17)
    for (int x = 0; x < 256; ++x)
      ASSERT_EQ(screen[y * 320 + 32 + x], x >= 0x80 ? 200 : 100) << x;
  EXPECT_EQ(screen[5 * 320 + 32 + 0x7F], 100);
  EXPECT_EQ(screen[5 * 320 + 32 + 0x80], 200);
  EXPECT_EQ(incoming.At(3, 3), 200);  // nothing modified
  EXPECT_EQ(mask.At(0x90, 3), 0x90);
}

}  // namespace

namespace {

// Every way of sorting frames into planes gives the same bytes as the plain
// one, with and without a mask, into packed planes and into rows with a gap
// between them (a page of video memory), whose gap bytes stay as they were.
TEST(PlaneSort, EveryWayGivesTheSameBytes) {
  std::vector<uint8_t> in(kFrameBytes), shown(kFrameBytes), mask(kFrameBytes);
  uint32_t seed = 12345;
  auto next = [&] { return static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24); };
  for (size_t i = 0; i < kFrameBytes; ++i) {
    in[i] = next();
    shown[i] = next();
    mask[i] = next();
  }
  using Sort = void (*)(const uint8_t*, const uint8_t*, const uint8_t*, const TPlaneTarget&);
  std::vector<std::pair<const char*, Sort>> ways = {{"best", SortFrame}};
#if defined(__SSE2__)
  ways.push_back({"sse2", SortFrameSse2});
#endif
#if defined(NULVANE_HAVE_SSE41_PATH)
  if (HaveSse41()) ways.push_back({"sse4.1", SortFrameSse41});
#endif
  // Four planes of `pitch`-byte rows, one after the other, filled with AAh.
  auto planes = [](size_t pitch) {
    return std::vector<uint8_t>(4 * kFrameHeight * pitch, 0xAA);
  };
  auto target = [](std::vector<uint8_t>& bytes, size_t pitch) {
    const size_t plane = kFrameHeight * pitch;
    return TPlaneTarget{{&bytes[0], &bytes[plane], &bytes[2 * plane], &bytes[3 * plane]}, pitch};
  };
  const uint8_t* const masks[] = {nullptr, mask.data()};
  for (const uint8_t* m : masks)
    for (const size_t pitch : {size_t{64}, size_t{80}}) {
      std::vector<uint8_t> want = planes(pitch);
      SortFramePortable(in.data(), shown.data(), m, target(want, pitch));
      // Plane p, row y, address k holds pixel (4k + p, y); the gap is untouched.
      const size_t q = 3 * 256 + 21;
      EXPECT_EQ(want[kFrameHeight * pitch + 3 * pitch + 5],
                (!m || (m[q] & 0x80)) ? in[q] : shown[q]);
      EXPECT_EQ(want[3 * pitch + 64], pitch == 64 ? want[4 * 64] : 0xAA);
      for (const auto& [name, sort] : ways) {
        std::vector<uint8_t> got = planes(pitch);
        sort(in.data(), shown.data(), m, target(got, pitch));
        EXPECT_EQ(got, want) << name << (m ? " blend" : " frame") << " pitch " << pitch;
      }
    }
}

// A presentation leaves video memory and the registers exactly as the
// show's own stores would: each plane selected with the Map Mask in turn and
// its 64 bytes a row stored at 80 addresses a row. So whether it writes
// through a view of the planes or stores row by row (chain-4 on, where the
// adapter offers no view) is invisible.
TEST(Present, WritesWhatPlaneByPlaneStoresWrite) {
  TestFrame incoming, shown, mask;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 256; ++x) {
      incoming.At(x, y) = static_cast<uint8_t>(x * 3 + y);
      shown.At(x, y) = static_cast<uint8_t>(x ^ (y * 5));
      mask.At(x, y) = static_cast<uint8_t>(x * 7 + y * 11);
    }
  IncomingFrame = incoming;
  ShownFrame = shown;
  MaskFrame = mask;
  struct State { const char* name; bool chained; };
  for (const State state : {State{"unchained", false}, State{"chain-4", true}})
    for (const bool blend : {false, true}) {
      std::vector<uint8_t> want[4];
      for (const bool model : {true, false}) {
        TestMachine m;
        pc::Vga& vga = m.Machine.vga;
        SetModeX();
        if (state.chained) vga.SetMode(0x13);
        // Something on every page already, which must stay where not written.
        for (int p = 0; p < 4; ++p) {
          vga.Out16(0x3C4, static_cast<uint16_t>((1u << p) << 8 | 0x02));
          for (int a = 0; a < 65536; a += 3) vga.Store8(static_cast<uint16_t>(a), 0x77);
        }
        PageCycle = kPageCycleStart;
        if (model) {
          const uint16_t start = NextPage();
          for (int p = 3; p >= 0; --p) {
            vga.Out16(0x3C4, static_cast<uint16_t>((1u << p) << 8 | 0x02));
            for (int y = 0; y < 240; ++y)
              for (int k = 0; k < 64; ++k) {
                const int x = 4 * k + p;
                const bool in = !blend || (mask.At(x, y) & 0x80);
                vga.Store8(static_cast<uint16_t>(start + 80 * y + k),
                           in ? incoming.At(x, y) : shown.At(x, y));
              }
          }
          vga.Out16(0x3D4, static_cast<uint16_t>((start & 0xFF00) | 0x0C));
        } else if (blend) {
          ShowBlend();
        } else {
          ShowFrame(incoming);
        }
        for (int p = 0; p < 4; ++p) {
          std::vector<uint8_t> plane(vga.Plane(p), vga.Plane(p) + 65536);
          if (model) {
            want[p] = plane;
          } else {
            EXPECT_EQ(plane, want[p]) << state.name << (blend ? " blend" : " frame") << " plane " << p;
          }
        }
        if (!model) {
          EXPECT_EQ(vga.Sequencer(2), 0x01) << "the Map Mask left on plane 0";
          EXPECT_EQ(vga.StartAddress(), 0x5000);
        }
      }
    }
  IncomingFrame = ShownFrame = MaskFrame = nullptr;
  PageCycle = kPageCycleStart;
}

}  // namespace
