// Scene objects: pages, the dot sphere, the waving logo, the text burst.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "assets/assets.h"
#include "draw/frame_ops.h"
#include "draw/text.h"
#include "gen/plasma.h"
#include "gen/random.h"
#include "gen/trig.h"
#include "scenes/logo_wave.h"
#include "scenes/page_script.h"
#include "scenes/scene.h"
#include "scenes/sphere.h"
#include "scenes/text_burst.h"
#include "test_machine.h"

namespace {

// Builds scenes on frames in memory, calls Update with chosen elapsed times and compares pixels,
// durations and dot lists with known values or with pictures drawn independently. Scenes draw from
// global state: the incoming and shown frames, the font, the trigonometric tables, the plasma pool
// and the page script's cursor. The fixture sets these up before each test and resets the frame
// pointers, font, pool and script afterwards. Page tests depend on the cursor, since constructing
// a page consumes script items and leaves the cursor on the next header.
constexpr pc::CodeAddress kTest{};

class SceneTest : public ::testing::Test {
 protected:
  // Seeding before the plasmas are made keeps the pool the same from run to run. PlasmaTop is the
  // highest filled index, 2 for three plasmas, not their number.
  void SetUp() override {
    IncomingFrame = incoming;
    ShownFrame = shown;
    Font = FontData;
    BuildTrigTables();
    Randomize(3);
    for (int i = 0; i < 3; ++i) {
      MakePlasma(pool[i], 0);
      PlasmaPool[i] = pool[i];
    }
    PlasmaTop = 2;
    ResetPageScript();
  }
  // The globals point into the fixture's own frames, which are about to be destroyed, so they must
  // not keep those addresses.
  void TearDown() override {
    IncomingFrame = ShownFrame = nullptr;
    Font = nullptr;
    ResetPlasmaPool();
    ResetPageScript();
  }
  static std::vector<uint8_t> Pixels(Frame* f) { return {f->Data(), f->Data() + kFrameBytes}; }
  static int CountNot(Frame* f, uint8_t colour) {
    int n = 0;
    for (size_t i = 0; i < kFrameBytes; ++i) n += f->Pixel[i] != colour;
    return n;
  }

  TestMachine m;
  TestFrame incoming, shown, pool[3];
};

TEST_F(SceneTest, PlainSceneDrawsNothingAndTakesTheClockFirst) {
  FillFrame(shown, 42);
  m.Clock.Set(777);
  // Placement new with a code address takes the scene from the memory budget, which is why the
  // block count below rises to 1 and falls to 0 after the reset.
  std::unique_ptr<TScene> s(new (kTest) TScene(shown));
  s->Update(0);
  s->Update(100000);
  EXPECT_EQ(CountNot(shown, 42), 0);
  EXPECT_EQ(s->StartTime, 777u);
  EXPECT_EQ(s->Duration, 37374);
  EXPECT_EQ(m.Machine.memory.Blocks(), 1u) << "scenes live in the memory budget";
  s.reset();
  EXPECT_EQ(m.Machine.memory.Blocks(), 0u);
}

TEST_F(SceneTest, OtherFrame) {
  TestFrame elsewhere;
  EXPECT_EQ(OtherFrame(shown), IncomingFrame);
  EXPECT_EQ(OtherFrame(incoming), ShownFrame);
  // A frame that is neither of the two also gets the shown frame.
  EXPECT_EQ(OtherFrame(elsewhere), ShownFrame);
}

TEST_F(SceneTest, FirstPageContinuesTheTitle) {
  FillFrame(shown, 0);
  DrawText(shown, 4096, "Quarrymoth", 255);
  std::unique_ptr<TScene> page(new (kTest) TPageScene(incoming));
  TestFrame want;
  // The expected picture is taken from the shown frame, because the first page continues what is
  // on screen and adds only its own text.
  CopyFrame(shown, want);
  DrawText(want, Position(96, 32), "presents", 250);
  EXPECT_EQ(Pixels(incoming), Pixels(want));
  EXPECT_EQ(page->Duration, 149496);
  EXPECT_EQ(PageCursor, 2);
}

TEST_F(SceneTest, TheScriptGivesTwentySixPagesAndTheirDurations) {
  // These are 2 and 4 times the plain scene's 37374.
  const int32_t S = 74748, L = 149496;
  const int32_t durations[26] = {L, S, S, L, S, L, S, S, S, L, L, L, L,
                                 L, S, L, L, L, L, L, L, L, S, L, L, L};
  for (int page = 0; page < 26; ++page) {
    std::unique_ptr<TScene> p(new (kTest) TPageScene(incoming));
    EXPECT_EQ(p->Duration, durations[page]) << "page " << page + 1;
  }
  // After 26 pages the cursor rests on the closing header, which is the 27th header counted below.
  EXPECT_EQ(PageCursor, 71);
  int headers = 0;
  for (const TPageItem& item : PageScript) headers += IsHeader(item);
  EXPECT_EQ(headers, 27);
}

TEST_F(SceneTest, SamePlasmaPageIgnoresPicksInBetween) {
  PageCursor = 44;  // page 17: red plasma, base 80h
  std::unique_ptr<TScene> page17(new (kTest) TPageScene(incoming));
  EXPECT_EQ(PagePlasmaBase, 0x80);
  EXPECT_EQ(PagePlasmaIndex, LastPlasma);
  const auto first = Pixels(incoming);
  TestFrame scratch;
  // These picks move LastPlasma on, so page 18 matches page 17 only if it goes by the remembered
  // PagePlasmaIndex.
  PickPlasma(scratch, 64);  // a dissolve's mask in between
  PickPlasma(scratch, 64);
  // Page 17 used items 44 to 48, so page 18 starts at 49.
  ASSERT_EQ(PageCursor, 49);
  std::unique_ptr<TScene> page18(new (kTest) TPageScene(shown));
  const auto second = Pixels(shown);
  // Below the texts both pages show nothing but their background.
  for (size_t i = 176 * 256; i < kFrameBytes; ++i) ASSERT_EQ(first[i], second[i]) << i;
  // With base 80h, a minimum of 81h shows that the plasma's own values start at 1 or above.
  EXPECT_GE(*std::min_element(second.begin() + 176 * 256, second.end()), 0x81);
}

TEST_F(SceneTest, BackgroundKinds) {
  std::vector<uint8_t> tile(Picture(5)->Pixels, Picture(5)->Pixels + 96 * 96);
  struct Case { uint8_t kind; bool plasma; };
  // Kinds 40h to C8h are plasmas with the kind as their base colour; the cases sit on both sides
  // of each limit, and outside it these kinds are solid fills.
  for (Case c : {Case{0x3F, false}, Case{0x40, true}, Case{0xC8, true}, Case{0xC9, false},
                 Case{0x00, false}, Case{0xFF, false}}) {
    FillFrame(incoming, 1);
    DrawPageBackground(incoming, c.kind);
    if (c.plasma) {
      EXPECT_EQ(PagePlasmaBase, c.kind);
      EXPECT_EQ(incoming->Pixel[1000], PlasmaPool[LastPlasma]->Pixel[1000] + c.kind);
    } else {
      EXPECT_EQ(CountNot(incoming, c.kind), 0) << int(c.kind);
    }
  }
  DrawPageBackground(incoming, kBackdrop);
  // The 96 by 96 tile repeats from the frame's corner: 97 mod 96 = 1 and 200 mod 96 = 8, hence row
  // 8, column 1.
  EXPECT_EQ(incoming->Pixel[Position(97, 200)], tile[8 * 96 + 1]);
  FillFrame(shown, 77);
  DrawPageBackground(incoming, kContinue);
  EXPECT_EQ(CountNot(incoming, 77), 0);
}

// An item of any other kind is text in that colour at its position; the
// shadow kind is the text in white 2 pixels right and down with black over
// it 1 pixel right and down. Both pixel for pixel, from the font's bits.
TEST_F(SceneTest, OnlyShadowAndPictureKindsAreSpecialInItems) {
  const int x0 = 8, y0 = 8;
  const char* text = "IA";
  // A glyph is 16 bytes, one per row, with the leftmost pixel in the top bit.
  auto glyph = [](char c, int x, int y) {
    return (FontData[static_cast<uint8_t>(c) * 16 + y] >> (7 - x) & 1) != 0;
  };
  // The text in `colour` with its top-left corner at (x, y).
  auto ink = [&](TestFrame& f, int x, int y, uint8_t colour) {
    for (int i = 0; text[i]; ++i)
      for (int gy = 0; gy < 16; ++gy)
        for (int gx = 0; gx < 8; ++gx)
          if (glyph(text[i], gx, gy)) f.At(x + 8 * i + gx, y + gy) = colour;
  };
  // Where the two frames first differ, or "".
  auto difference = [](Frame* got, TestFrame& want) -> std::string {
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 256; ++x)
        if ((*got)[Position(x, y)] != want.At(x, y))
          return std::to_string(x) + "," + std::to_string(y) + ": " +
                 std::to_string((*got)[Position(x, y)]) + ", not " + std::to_string(want.At(x, y));
    return "";
  };
  TestFrame want;
  for (uint8_t kind : {0xF9, 0xFC, 0xFE, 0xFF, 0x0E, 0x00}) {
    FillFrame(incoming, 1);
    DrawPageItem(incoming, TPageItem{x0, y0, kind, text});
    FillFrame(want, 1);
    ink(want, x0, y0, kind);
    EXPECT_EQ(difference(incoming, want), "") << "plain text in colour " << int(kind);
  }
  FillFrame(incoming, 1);
  DrawPageItem(incoming, TPageItem{x0, y0, kShadowText, text});
  FillFrame(want, 1);
  // White has to go down first, so that black wins where the two copies overlap.
  ink(want, x0 + 2, y0 + 2, 15);
  ink(want, x0 + 1, y0 + 1, 0);
  EXPECT_EQ(difference(incoming, want), "") << "shadow text";
}

TEST_F(SceneTest, CursorWrapsFromTheClosingHeaderToTheFirst) {
  // Item 71 is the closing header. Building a page from it wraps the cursor to 0, and the header
  // found there decides the duration.
  PageCursor = 71;
  FillFrame(incoming, 5);
  std::unique_ptr<TScene> p(new (kTest) TPageScene(incoming));
  EXPECT_EQ(PageCursor, 0);
  EXPECT_EQ(p->Duration, 74748) << "item 0 continues: the page before it is short";
  EXPECT_EQ(CountNot(incoming, 0), 0);
}

// --- the dot sphere ---------------------------------------------------------

TEST_F(SceneTest, SphereAtTimeZeroShowsTheDotsFaceOn) {
  std::unique_ptr<TSphereScene> s(new (kTest) TSphereScene(incoming, "Hi"));
  EXPECT_EQ(s->Duration, 186870);
  // The dots share one position apart from number 7, so just two pixels may differ from background
  // 66. The results fit x = 120 + X and y = 128 - Z, with Y as depth: (10, 20, 30) lands on (130,
  // 98), and (-64, 0, -5) on (56, 133).
  for (TSphereDot& d : s->Dots) d = {10, 20, 30};
  s->Dots[7] = {-64, 0, -5};
  s->Update(0);
  EXPECT_EQ(incoming.At(130, 98), 7);
  EXPECT_EQ(incoming.At(56, 133), 7);
  EXPECT_EQ(CountNot(incoming, 66), 2);
}

TEST_F(SceneTest, SphereTextFadesInAfterHalfTime) {
  std::unique_ptr<TSphereScene> s(new (kTest) TSphereScene(incoming, "\xDB"));  // full block
  struct Case { int32_t elapsed; int colour; };  // -1: no text
  // Text appears only past half of 186870, so 93435 shows none and 93436 does. The colours fit 32
  // + elapsed * 64 / 186870: 250000 gives 85 + 32 = 117. For 67108863 the product is 2^32 - 64,
  // which wraps to -64 in 32 bits and divides to 0, leaving 32.
  const Case cases[] = {{93435, -1}, {93436, 64}, {186870, 96}, {250000, 117}, {67108863, 32}};
  for (const Case& c : cases) {
    s->Update(c.elapsed);
    EXPECT_EQ(incoming.At(1, 8), c.colour < 0 ? 66 : c.colour) << c.elapsed;
  }
}

TEST_F(SceneTest, SphereTurnsOnceEvery142848AndStaysInItsBox) {
  std::unique_ptr<TSphereScene> s(new (kTest) TSphereScene(incoming, "x"));
  for (const TSphereDot& d : s->Dots) {
    ASSERT_LE(std::abs(d.X), 64);
    ASSERT_LE(std::abs(d.Y), 64);
    ASSERT_LE(std::abs(d.Z), 64);
  }
  s->Update(0);
  const auto at0 = Pixels(incoming);
  s->Update(142848);
  auto later = Pixels(incoming);
  // By 142848 the text is visible, while at time 0 it is not; its 16 rows are blanked so that only
  // the sphere is compared.
  std::fill(later.begin(), later.begin() + 16 * 256, 66);  // the text aside
  EXPECT_EQ(later, at0);
  // A turn is 256 steps of 558 units, so the loop visits each step once.
  for (int32_t e = 0; e < 142848; e += 558) {
    s->Update(e);
    for (int y = 16; y < 240; ++y)
      for (int x = 0; x < 256; ++x) {
        const uint8_t c = incoming.At(x, y);
        if (c == 66) continue;
        ASSERT_EQ(c, 7);
        ASSERT_TRUE(x >= 54 && x <= 185 && y >= 62 && y <= 193) << x << "," << y << " at " << e;
      }
  }
}

// --- the waving logo --------------------------------------------------------

TEST(LogoWave, CellsLandWhereTheWaveTakesThem) {
  // This test runs without the fixture, so it has to build the tables that the projection uses.
  BuildTrigTables();
  struct Case { int row, column, phase, x, y, colour; };
  const Case cases[] = {{11, 8, 0, 53, 123, 96},  {20, 3, 0, 66, 185, 101},
                        {28, 5, 0, 100, 220, 106}, {11, 8, 64, 53, 113, 97},
                        {28, 5, 64, 100, 215, 107}, {25, 51, 0, 256, -1, -1},
                        {27, 49, 0, 255, -1, -1}};
  // A y of -1 means that only x is checked: 256 is just off the right edge of the frame, 255 the
  // last column still on it.
  for (const Case& c : cases) {
    const TLogoDot d = ProjectLogoCell(c.row, c.column, static_cast<uint8_t>(c.phase));
    EXPECT_EQ(d.X, c.x) << c.row << "," << c.column;
    if (c.y >= 0) {
      EXPECT_EQ(d.Y, c.y) << c.row << "," << c.column;
      EXPECT_EQ(d.Colour, c.colour) << c.row << "," << c.column;
    }
  }
  // These corner cells fall left of the frame in all 256 phases.
  for (int phase = 0; phase < 256; ++phase) {
    for (int col = 0; col < 4; ++col) ASSERT_LT(ProjectLogoCell(0, col, phase).X, 0);
    for (int row = 1; row < 4; ++row) ASSERT_LT(ProjectLogoCell(row, 0, phase).X, 0);
  }
}

TEST_F(SceneTest, LogoWaveRedrawsEverythingAndRepeatsEvery16896) {
  std::unique_ptr<TLogoWaveScene> s(new (kTest) TLogoWaveScene(incoming));
  EXPECT_EQ(s->Duration, 186870);
  // Every phase, each over a frame of leftovers, against the plain
  // projection cell by cell.
  TestFrame want;
  for (int phase = 0; phase < 256; ++phase) {
    FillFrame(want, 0);
    for (int r = 0; r < kDotLogoRows; ++r)
      for (int c = 0; c < kDotLogoColumns; ++c)
        if (DotLogo[r * kDotLogoColumns + c]) {
          const TLogoDot d = ProjectLogoCell(r, c, static_cast<uint8_t>(phase));
          PlotSquare(want, d.X, d.Y, d.Colour);
        }
    // A phase lasts 66 units and 256 phases make 16896. Adding phase % 66 samples different
    // moments within a step, which must all give the same picture: phase 67 is tested at 67 * 66 +
    // 1 = 4423.
    const int32_t elapsed = phase * 66 + phase % 66;
    // The filler is never 0, the background colour, so anything Update fails to clear shows up as
    // a difference.
    FillFrame(incoming, static_cast<uint8_t>(phase | 1));
    s->Update(elapsed);
    ASSERT_EQ(Pixels(incoming), Pixels(want)) << "phase " << phase;
    s->Update(elapsed + 16896);
    ASSERT_EQ(Pixels(incoming), Pixels(want)) << "phase " << phase;
  }
  s->Update(400000);  // long after its own duration: still drawn
  EXPECT_GT(CountNot(incoming, 0), 0);
}

// --- the text burst ---------------------------------------------------------

TEST(TextBurst, RoundedSquareRootIsTheFloatingPointRootRounded) {
  // No whole number has a root ending in exactly .5, so ties cannot occur: 6 gives 2.449 and
  // rounds to 2, 7 gives 2.646 and rounds to 3.
  for (int n = 0; n <= 32767; ++n)
    ASSERT_EQ(RoundedSquareRoot(n), std::lround(std::sqrt(static_cast<double>(n)))) << n;
}

TEST_F(SceneTest, TextBurstScatterFollowsTheChord) {
  std::unique_ptr<TTextBurstScene> s(new (kTest) TTextBurstScene(incoming, "the REAL mode"));
  EXPECT_EQ(s->Duration, 373740);
  // The constructor leaves the text drawn in the frame's top band, 13 characters of 8 pixels being
  // 104 columns, and this counts its lit pixels before any Update clears them.
  int lit = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 104; ++x) lit += incoming.At(x, y) != 0;
  EXPECT_EQ(s->LastDot + 1, lit) << "every lit pixel of the band is a dot";
  struct Range { int x, lo, hi; };
  // The limits fit a half-depth of 4 times the rounded root of 52 * 52 - x * x, from -h to h - 1.
  // At x = -51 that is the root of 103, 10, so -40 to 39; at -50 the root of 204, 14, so -56 to
  // 55; at -52 it is 0.
  const Range ranges[] = {{-52, 0, 0}, {-51, -40, 39}, {-50, -56, 55}};
  int previous_x = -128;
  for (int i = 0; i <= s->LastDot; ++i) {
    const TBurstDot& d = s->Dots[i];
    ASSERT_GE(d.X, previous_x) << "column by column";
    previous_x = d.X;
    ASSERT_GE(d.Y, -8);
    ASSERT_LE(d.Y, 7);
    for (const Range& r : ranges)
      if (d.X == r.x) {
        EXPECT_GE(d.Z, r.lo) << i;
        EXPECT_LE(d.Z, r.hi) << i;
      }
  }
}

TEST_F(SceneTest, TextBurstProjection) {
  std::unique_ptr<TTextBurstScene> s(new (kTest) TTextBurstScene(incoming, "x"));
  struct Case { TBurstDot dot; int32_t elapsed; int x, y, colour; };  // x < 0: not drawn
  const Case cases[] = {
      {{-52, -3, 99}, 300000, 91, 60, 90},  {{-50, -5, -7}, 300000, 92, 55, 91},
      {{0, -5, 0}, 300000, 132, 102, 97},   {{-52, -3, 0}, 280305, -1, 0, 0},
      {{-40, 0, 127}, 0, 149, 22, 84},      {{40, 0, -127}, 0, 114, 221, 109}};
  for (const Case& c : cases) {
    // LastDot is an index, so 0 leaves just the one dot placed here and the scene's own dots are
    // ignored.
    s->LastDot = 0;
    s->Dots[0] = c.dot;
    s->Update(c.elapsed);
    if (c.x < 0) {
      EXPECT_EQ(CountNot(incoming, 0), 0) << c.elapsed;
      continue;
    }
    // One dot is a square of 2 by 2 pixels, and four lit pixels in total also show that the
    // previous case was cleared.
    EXPECT_EQ(CountNot(incoming, 0), 4);
    for (int dy = 0; dy < 2; ++dy)
      for (int dx = 0; dx < 2; ++dx)
        EXPECT_EQ(incoming.At(c.x + dx, c.y + dy), c.colour) << int(c.dot.X) << " at " << c.elapsed;
  }
}

TEST_F(SceneTest, TextBurstOfNothingMakesNoDots) {
  std::unique_ptr<TTextBurstScene> s(new (kTest) TTextBurstScene(incoming, ""));
  // With LastDot at -1 the list is empty, yet Update must still clear the frame, which is filled
  // with 8 first to prove it.
  EXPECT_EQ(s->LastDot, -1);
  FillFrame(incoming, 8);
  s->Update(5000);
  EXPECT_EQ(CountNot(incoming, 0), 0);
}

TEST_F(SceneTest, TextBurstKeepsToItsListAndBand) {
  // 40 characters in a font of solid cells: more than the band and the
  // list hold.
  uint8_t ink[4096];
  std::fill(std::begin(ink), std::end(ink), 0xFF);
  Font = ink;
  std::string wide(40, 'W');
  std::unique_ptr<TTextBurstScene> s(new (kTest) TTextBurstScene(incoming, wide.c_str()));
  // In this font each column gives 16 dots, so columns 0 to 74 supply 1200 and the first pixel of
  // column 75 has index 1200, the last that fits.
  EXPECT_EQ(s->LastDot, TTextBurstScene::kCapacity - 1);
  // The text is cut to 32 characters (half width 128); the list fills up at
  // the first pixel of column 75.
  EXPECT_EQ(s->Dots[0].X, -128);
  EXPECT_EQ(s->Dots[s->LastDot].X, 75 - 128);
  EXPECT_EQ(s->Dots[s->LastDot].Y, -8);
}

}  // namespace
