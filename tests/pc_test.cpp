// The software PC: VGA registers and memory, keystroke buffer, clock, memory.
#include <gtest/gtest.h>

#include <vector>

#include "pc/clock.h"
#include "pc/keyboard.h"
#include "pc/memory.h"
#include "pc/vga.h"
#include "pc/bios_palette.h"

namespace {

// Drives the parts of the software PC through their public calls and checks what a program running
// on it would observe. The VGA tests write ports and video memory, then look at registers, planes,
// DAC entries or a scanned-out picture; the rest exercise the keystroke buffer, the clocks and the
// memory budget. Each test builds its own objects, so nothing carries over between them. Within a
// test the order of port writes matters, because an index write decides which register or DAC
// entry the next data access reaches.
TEST(Vga, SixteenBitWritesReachIndexAndData) {
  pc::Vga vga;
  vga.Out16(0x3C4, 0x0602);  // Map Mask <- 6
  vga.Out16(0x3CE, 0x4005);
  vga.Out16(0x3D4, 0x5A0C);
  EXPECT_EQ(vga.Sequencer(2), 0x06);
  EXPECT_EQ(vga.Graphics(5), 0x40);
  EXPECT_EQ(vga.Crtc(0x0C), 0x5A);
  vga.Out8(0x3D4, 0x0C);
  EXPECT_EQ(vga.In8(0x3D5), 0x5A);
}

TEST(Vga, ProtectBitLocksCrtcZeroToSeven) {
  pc::Vga vga;
  vga.SetMode(0x13);  // leaves the protect bit set (11h = 8Eh)
  const uint8_t total = vga.Crtc(6);
  // The low byte selects register 6 and the high byte, 0Dh, is its data; while locked, the
  // register must keep the value read above.
  vga.Out16(0x3D4, 0x0D06);
  EXPECT_EQ(vga.Crtc(6), total);
  // Bit 4 comes from 3Eh and the rest of 1Fh is kept, so the result is 0Fh | 10h = 1Fh; an
  // unlocked write would leave 3Eh.
  vga.Out16(0x3D4, 0x3E07);
  EXPECT_EQ(vga.Crtc(7), (0x1F & ~0x10) | (0x3E & 0x10)) << "only line compare bit 8 gets through";
  vga.Out16(0x3D4, 0x0E11);  // protect off
  vga.Out16(0x3D4, 0x0D06);
  EXPECT_EQ(vga.Crtc(6), 0x0D);
  vga.Out16(0x3D4, 0xDF12);  // registers above 7 are never locked
  EXPECT_EQ(vga.Crtc(0x12), 0xDF);
}

TEST(Vga, DacTriplesAutoIncrementAndWrap) {
  pc::Vga vga;
  vga.Out8(0x3C8, 254);
  // Eleven bytes make three whole triples, for entries 254, 255 and 0, plus two bytes of a fourth
  // that must not reach entry 1.
  const uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 63, 63};
  for (uint8_t b : bytes) vga.Out8(0x3C9, b);
  EXPECT_EQ(vga.Dac()[254], (TRgb6{1, 2, 3}));
  EXPECT_EQ(vga.Dac()[255], (TRgb6{4, 5, 6}));
  EXPECT_EQ(vga.Dac()[0], (TRgb6{7, 8, 9}));
  EXPECT_EQ(vga.Dac()[1], (pc::BiosDefaultPalette()[1])) << "an incomplete triple is not stored";
}

// Reading the DAC back through 3C7h/3C9h: R, G, B of one entry, then the
// next, wrapping after 255; a new read index starts a new triple.
TEST(Vga, DacReadsBackTriplesAutoIncrementAndWrap) {
  pc::Vga vga;
  vga.Out8(0x3C8, 254);
  for (uint8_t b : {1, 2, 3, 4, 5, 6, 7, 8, 9}) vga.Out8(0x3C9, b);
  vga.Out8(0x3C7, 254);
  std::vector<int> read;
  for (int i = 0; i < 9; ++i) read.push_back(vga.In8(0x3C9));
  EXPECT_EQ(read, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  vga.Out8(0x3C7, 255);
  EXPECT_EQ(vga.In8(0x3C9), 4);
  vga.Out8(0x3C7, 0);  // mid-triple: the new index starts again at red
  EXPECT_EQ(vga.In8(0x3C9), 7);
  EXPECT_EQ(vga.In8(0x3C9), 8);
  EXPECT_EQ(vga.In8(0x3C9), 9);
  // The index has moved on to entry 1, which still holds its default because the nine bytes
  // written ended with entry 0.
  EXPECT_EQ(vga.In8(0x3C9), pc::BiosDefaultPalette()[1].R);
  EXPECT_EQ(vga.Dac()[0], (TRgb6{7, 8, 9})) << "reading leaves the DAC alone";
}

TEST(Vga, ModeSetClearsMemoryAndLoadsDefaultPalette) {
  pc::Vga vga;
  vga.SetMode(0x13);
  vga.Out16(0x3C4, 0x0604);
  vga.Out16(0x3C4, 0x0F02);
  vga.Store8(100, 9);
  vga.Out8(0x3C8, 0);
  vga.Out8(0x3C9, 1), vga.Out8(0x3C9, 1), vga.Out8(0x3C9, 1);
  vga.Store8(101, 9);
  // In chain-4 the low two address bits choose the plane, so the CPU window reaches only plane
  // offsets that are multiples of 4. The clear therefore hits offset 100 but not 101.
  vga.SetMode(0x13);
  for (int p = 0; p < 4; ++p) {
    EXPECT_EQ(vga.Plane(p)[100], 0);
    EXPECT_EQ(vga.Plane(p)[101], 9) << "beyond the chain-4 window's reach";
  }
  EXPECT_EQ(vga.Dac(), pc::BiosDefaultPalette());
  EXPECT_EQ(vga.Mode(), 0x13);
}

TEST(Vga, MapMaskChoosesPlanesAndOffsetsWrap) {
  pc::Vga vga;
  vga.SetMode(0x13);
  vga.Out16(0x3C4, 0x0604);  // unchained
  vga.Out16(0x3C4, 0x0502);  // planes 0 and 2
  vga.Store8(0x1234, 0xAB);
  EXPECT_EQ(vga.Plane(0)[0x1234], 0xAB);
  EXPECT_EQ(vga.Plane(1)[0x1234], 0);
  EXPECT_EQ(vga.Plane(2)[0x1234], 0xAB);
  EXPECT_EQ(vga.Plane(3)[0x1234], 0);
  const uint8_t run[4] = {1, 2, 3, 4};
  vga.Out16(0x3C4, 0x0802);
  // Offsets wrap at 64 KB, so the four bytes land at FFFEh, FFFFh, 0 and 1.
  vga.StoreRun(0xFFFE, run, 4);
  EXPECT_EQ(vga.Plane(3)[0xFFFE], 1);
  EXPECT_EQ(vga.Plane(3)[0xFFFF], 2);
  EXPECT_EQ(vga.Plane(3)[0x0000], 3);
  EXPECT_EQ(vga.Plane(3)[0x0001], 4);
  // The low byte goes first: 05h to FFFFh, then 06h wraps round to offset 0.
  vga.Store16(0xFFFF, 0x0605);
  EXPECT_EQ(vga.Plane(3)[0xFFFF], 5);
  EXPECT_EQ(vga.Plane(3)[0x0000], 6);
}

TEST(Vga, ScanOutReadsThePageAtTheStartAddress) {
  pc::Vga vga;
  vga.SetMode(0x13);
  vga.Out16(0x3C4, 0x0604);
  vga.Out16(0x3D4, 0x0E11);
  vga.Out16(0x3D4, 0xE317);
  // Screen pixel (sx, sy) of the page at S: plane sx mod 4, S + 80 sy + sx/4.
  vga.Out16(0x3C4, 0x0202);
  // Map mask 2 selects plane 1, so byte 10 of row 7 is screen pixel 10 * 4 + 1 = 41.
  vga.Store8(0x5000 + 80 * 7 + 10, 42);  // (41, 7) on the page at 5000h
  vga.Out16(0x3D4, 0x500C);
  std::vector<uint8_t> picture(320 * 240);
  vga.ScanOut(picture.data());
  EXPECT_EQ(picture[7 * 320 + 41], 42);
  EXPECT_EQ(std::count(picture.begin(), picture.end(), 0), 320 * 240 - 1);
  vga.Out16(0x3D4, 0x000C);
  vga.ScanOut(picture.data());
  EXPECT_EQ(picture[7 * 320 + 41], 0);

  std::vector<uint8_t> rgb(320 * 240 * 3);
  vga.Out16(0x3D4, 0x500C);
  vga.Out8(0x3C8, 42);
  for (uint8_t v : {63, 32, 1}) vga.Out8(0x3C9, v);
  vga.ScanOutRgb(rgb.data());
  const uint8_t* px = &rgb[(7 * 320 + 41) * 3];
  EXPECT_EQ(px[0], 255);
  EXPECT_EQ(px[1], 130);  // 32 * 255 / 63 = 129.5..., rounded
  EXPECT_EQ(px[2], 4);
}

// The 32-bit scan-out, fast and portable, against the RGB one: the same
// colours, 0x00RRGGBB, in every state the adapter can show (rows that wrap
// round the planes, plain mode 13h, text mode).
TEST(Vga, ScanOutToWordsMatchesRgb) {
  // The start F123h puts a row across the end of the planes: 3805 bytes remain there, 47 rows use
  // 3760, and row 47 takes its last 45 bytes before the wrap and 35 more from offset 0.
  struct Case { const char* name; uint8_t mode; bool unchain; uint16_t start; };
  const Case cases[] = {{"planar page", 0x13, true, 0x5000},
                        {"rows wrapping round the planes", 0x13, true, 0xF123},
                        {"mode 13h", 0x13, false, 0x0000},
                        {"text mode", 3, false, 0x0000}};
  for (const Case& c : cases) {
    pc::Vga vga;
    vga.SetMode(c.mode);
    if (c.unchain) {
      vga.Out16(0x3C4, 0x0604);
      vga.Out16(0x3D4, 0x0E11);
      vga.Out16(0x3D4, 0xE317);
    }
    uint32_t seed = 99;
    for (int p = 0; p < 4; ++p) {
      vga.Out16(0x3C4, static_cast<uint16_t>((1u << p) << 8 | 0x02));
      for (int a = 0; a < 65536; ++a)
        vga.Store8(static_cast<uint16_t>(a), static_cast<uint8_t>((seed = seed * 69069 + 1) >> 24));
    }
    vga.Out8(0x3C8, 0);
    for (int i = 0; i < 768; ++i) vga.Out8(0x3C9, static_cast<uint8_t>((i * 37) & 63));
    // The start address goes in as two halves: F123h becomes the writes F10Ch (high byte into 0Ch)
    // and 230Dh (low byte into 0Dh).
    vga.Out16(0x3D4, static_cast<uint16_t>((c.start & 0xFF00) | 0x0C));
    vga.Out16(0x3D4, static_cast<uint16_t>(c.start << 8 | 0x0D));

    std::vector<uint8_t> rgb(320 * 240 * 3);
    vga.ScanOutRgb(rgb.data());
    std::vector<uint32_t> want(320 * 240);
    for (size_t i = 0; i < want.size(); ++i)
      want[i] = uint32_t{rgb[3 * i]} << 16 | uint32_t{rgb[3 * i + 1]} << 8 | rgb[3 * i + 2];
    // The expected words have a zero top byte, so a pixel that is never written keeps DEADBEEFh
    // and fails the comparison.
    std::vector<uint32_t> fast(320 * 240, 0xDEADBEEF), portable(320 * 240, 0xDEADBEEF);
    vga.ScanOutXrgb(fast.data());
    vga.ScanOutXrgbPortable(portable.data());
    EXPECT_EQ(fast, want) << c.name;
    EXPECT_EQ(portable, want) << c.name;
  }
}

TEST(Vga, TextModeShowsNothing) {
  pc::Vga vga;
  vga.SetMode(3);
  // Filled with 1 so that the zeros counted below must have been written by the scan-out.
  std::vector<uint8_t> picture(320 * 240, 1);
  vga.ScanOut(picture.data());
  EXPECT_EQ(std::count(picture.begin(), picture.end(), 0), 320 * 240);
}

TEST(Vga, FlipListenerHearsStartAddressHighOnly) {
  pc::Vga vga;
  int flips = 0;
  vga.SetFlipListener([&] { ++flips; });
  // The low half alone must not report a flip; only the write to 0Ch does, so the low byte has to
  // be in place before the high one.
  vga.Out16(0x3D4, 0x000D);
  vga.Out16(0x3D4, 0xA00C);
  EXPECT_EQ(flips, 1);
  EXPECT_EQ(vga.StartAddress(), 0xA000);
}

TEST(Keyboard, OneKeystrokePerReadModifiersAloneFullBufferDrops) {
  pc::KeystrokeBuffer keys;
  for (uint8_t scan : {0x2A, 0x36, 0x1D, 0x38, 0x3A, 0x45, 0x46})
    EXPECT_FALSE(keys.Press(scan, 0)) << "scan code " << int(scan);
  EXPECT_FALSE(keys.Waiting());
  EXPECT_TRUE(keys.Press(0x1E, 'a'));
  EXPECT_TRUE(keys.Press(0x30, 'b'));
  // A keystroke reads back with the scan code in the high byte and the character in the low one:
  // 1Eh and 61h give 1E61h.
  EXPECT_EQ(keys.Read(), 0x1E61);
  EXPECT_TRUE(keys.Waiting()) << "the second keystroke stays";
  EXPECT_EQ(keys.Read(), 0x3062);
  EXPECT_EQ(keys.Read(), std::nullopt);

  // Twenty presses meet room for 15: 'A' to 'O' stay in order and the last five are dropped, not
  // the oldest.
  for (int i = 0; i < 20; ++i) keys.Press(0x39, static_cast<uint8_t>('A' + i));
  EXPECT_EQ(keys.Count(), 15);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(keys.Read(), 0x3900 | ('A' + i));
  EXPECT_FALSE(keys.Waiting());
}

TEST(Clock, MonotonicCountsAtTimerRateTruncatedTo32Bits) {
  using std::chrono::nanoseconds;
  using std::chrono::seconds;
  EXPECT_EQ(pc::MonotonicClock::CountsFor(seconds(1)), 1193182u);
  EXPECT_EQ(pc::MonotonicClock::CountsFor(nanoseconds(500'000'000)), 596591u);
  // 3600 s is 4,295,455,200 counts: past 2^32 by 487,904.
  EXPECT_EQ(pc::MonotonicClock::CountsFor(seconds(3600)), 487904u);
  // A machine up for years does not overflow the arithmetic.
  const auto year = seconds(365LL * 86400);
  EXPECT_EQ(pc::MonotonicClock::CountsFor(year),
            static_cast<uint32_t>(365ULL * 86400 * 1193182));
  pc::MonotonicClock clock;
  const uint32_t a = clock.Read(), b = clock.Read();
  // The unsigned difference stays right even if the counter wraps between the two reads.
  EXPECT_LT(static_cast<uint32_t>(b - a), 1193182u);
}

TEST(Clock, VirtualMovesOnlyWhenToldAndWraps) {
  pc::VirtualClock clock(0xFFFFFFF0u);
  EXPECT_EQ(clock.Read(), 0xFFFFFFF0u);
  EXPECT_EQ(clock.Read(), 0xFFFFFFF0u);
  clock.Advance(0x20);
  EXPECT_EQ(clock.Read(), 0x10u);
}

TEST(MemoryBudget, BudgetRefusesWhatDoesNotFitAndNamesTheSite) {
  pc::MemoryBudget memory(100);
  void* a = memory.Allocate(60, {0, 1});
  EXPECT_EQ(memory.LargestFree(), 40u);
  try {
    // Only 40 bytes are left, so 41 is the smallest request that must fail.
    memory.Allocate(41, {0x12, 0x34});
    FAIL() << "no overflow";
  } catch (const pc::HeapOverflow& e) {
    EXPECT_EQ(e.Where.Segment, 0x12);
    EXPECT_EQ(e.Where.Offset, 0x34);
  }
  // Getting all 100 bytes back also shows that the refused request was never charged.
  memory.Release(a);
  EXPECT_EQ(memory.LargestFree(), 100u);
  memory.Allocate(100, {0, 2});  // left for the destructor to free
  EXPECT_EQ(memory.Blocks(), 1u);
}

TEST(MemoryBudget, FailAfterFailsTheRequestedOne) {
  pc::MemoryBudget memory(1000);
  // Two more allocations succeed and the third throws; the failure happens once, so the fourth
  // succeeds again.
  memory.FailAfter(2);
  memory.Allocate(1, {});
  memory.Allocate(1, {});
  EXPECT_THROW(memory.Allocate(1, {}), pc::HeapOverflow);
  EXPECT_NO_THROW(memory.Allocate(1, {}));
}

}  // namespace
