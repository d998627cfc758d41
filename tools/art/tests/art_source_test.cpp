/*
 * Renders small sources held in strings and compares their pixels with drawings in text. Rows
 * turns palette indices into one character per pixel, so a mismatch prints as a picture. The tests
 * go from plain shapes through transforms, masks, wrapping and pixel blocks to sources that must
 * be refused, where part of the error message is compared instead. Each test renders its own
 * source and shares no state with the others.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/art/art_source.h"

namespace {

// The picture as rows of characters: '.' transparent, otherwise the key's
// colour from `keys`.
std::vector<std::string> Rows(const TIndexedImage& img, const std::map<int, char>& keys) {
  std::vector<std::string> rows;
  for (int y = 0; y < img.Height; ++y) {
    std::string r;
    for (int x = 0; x < img.Width; ++x) {
      const int c = img.Pixels[size_t(y) * img.Width + x];
      // An index missing from keys shows as '?', so an unexpected colour fails the comparison
      // instead of throwing from at(). 255 is tested first, so a key given for it would have no
      // effect.
      r += c == 255 ? '.' : keys.count(c) ? keys.at(c) : '?';
    }
    rows.push_back(r);
  }
  return rows;
}

// A centre exactly on a slanted edge counts as inside: (5.5, 0.5) lies on the line from (5, 0) to
// (8, 3) and is filled. The circle takes centres at distance 1 but not the diagonal ones at about
// 1.41, which leaves a plus sign. The edge colour replaces the outermost pixels within the
// rectangle and does not enlarge it.
TEST(RenderSource, ShapesFillWholePixelsByTheirCentres) {
  const auto pic = RenderSource(
      "size 8 6\n"
      "allow 1 2 3   # three colours\n"
      "rect 1 1 4 3 fill 1 edge 2\n"
      "poly 5 0 8 0 8 3 fill 3\n"
      "circle 6.5 4.5 1.2 fill 2\n",
      "tiny.art");
  EXPECT_EQ(pic.Number, 0);
  EXPECT_EQ(Rows(pic.Image, {{1, 'a'}, {2, 'b'}, {3, 'c'}}),
            (std::vector<std::string>{
                ".....ccc",
                ".bbbb.cc",
                ".baab..c",
                ".bbbb.b.",
                ".....bbb",
                "......b.",
            }));
}

// The bevel's first colour takes the top and left sides, including both corners shared with the
// second. The outline fills only transparent pixels that touch the drawing by a side: (8, 0) is
// set, but (8, 1) meets it only diagonally and stays clear.
TEST(RenderSource, GradientsBevelsRepeatsMasksAndOutline) {
  const auto pic = RenderSource(
      "size 9 5\n"
      "allow 10-13 20 21 0\n"
      "ramp warm 13 12 11 10\n"
      "rect 0 0 8 1 linear warm 0 0 8 0\n"          // four bands of two
      "repeat 2 4 0 rect 0 2 3 3 fill 11 bevel 20 21 as keys\n"
      "mask keys fill 12 in keys out keys\n"        // empty: in and out cancel
      "outline 0 4\n",
      "grad.art");
  EXPECT_EQ(Rows(pic.Image, {{10, 'a'}, {11, 'b'}, {12, 'c'}, {13, 'd'}, {20, 'L'},
                             {21, 'D'}, {0, '#'}}),
            (std::vector<std::string>{
                "ddccbbaa#",
                "########.",
                "LLL#LLL#.",
                "LbD#LbD#.",
                "LDD#LDD#.",
            }));
}

// The shear moves a row by -1 times its centre's distance from 4.5: row 4 stays at column 0, row 3
// (centre 3.5) moves to column 1 and row 2 to column 2. The second label cell starts at 4 + 5 = 9,
// with its dot in column 10.
TEST(RenderSource, TransformsAndLabels) {
  const auto pic = RenderSource(
      "size 12 5\n"
      "allow 1 2 3\n"
      "move 1 0 rect 0 0 2 1 fill 1\n"             // shifted one right
      "flipx 6 rect 0 0 2 1 fill 2\n"              // mirrored to columns 10-11
      "shear -1 4.5 rect 0 2 1 3 fill 3\n"         // leans right going up
      "text 4 0 1 \"1.\" 5 fill 1\n",            // labels on a 5-pixel pitch
      "xform.art");
  EXPECT_EQ(Rows(pic.Image, {{1, 'a'}, {2, 'b'}, {3, 'c'}}),
            (std::vector<std::string>{
                ".aa..a....bb",
                "....aa......",
                "..c..a......",
                ".c...a......",
                "c...aaa...a.",
            }));
}

// A mask keeps the pixels where its command drew, mirror included: mirrored
// again it lands on the other side, drawn as it is it stays put.
TEST(RenderSource, MirrorsLandOppositeTheirOriginal) {
  // flipx 4.5 sends column c to 8 - c, and flipy 3 sends row r to 5 - r. No 'b' remains because
  // the L is one pixel thick, so edge 4 repaints all of it.
  const auto pic = RenderSource(
      "size 9 6\n"
      "allow 1 2 3 4\n"
      "rect 0 0 1 3 fill 1 as left\n"              // an L in columns 0-2
      "rect 1 2 2 1 fill 1 add left\n"
      "flipx 4.5 mask left fill 2 as right\n"      // about the middle column
      "mask right none edge 4\n"                   // outlined where it is
      "flipy 3 mask right fill 3\n"                // the other axis is free
      "flipx 4.5 rect 3 4 1 2 fill 1\n",           // a mirrored shape, not a mask
      "mirror.art");
  EXPECT_EQ(Rows(pic.Image, {{1, 'a'}, {2, 'b'}, {3, 'c'}, {4, 'E'}}),
            (std::vector<std::string>{
                "a.......E",
                "a.......E",
                "aaa...EEE",
                "......ccc",
                ".....a..c",
                ".....a..c",
            }));
}

// The circle centred on the corner reaches just one pixel there, its centre about 0.71 away;
// wrapping puts the other three quarters in the remaining corners.
TEST(RenderSource, WrapModeMakesShapesSeamless) {
  const auto pic = RenderSource(
      "size 4 4\nallow 1 2\nwrap\nbackground 1\ncircle 0 0 1.3 fill 2\n", "wrap.art");
  EXPECT_EQ(Rows(pic.Image, {{1, '-'}, {2, 'o'}}),
            (std::vector<std::string>{"o--o", "----", "----", "o--o"}));
}

// The legend quotes # because a bare one starts a comment, yet inside the block it is an ordinary
// pixel. A space and a dot both leave the pixel transparent.
TEST(RenderSource, PixelBlocksUseTheLegend) {
  const auto pic = RenderSource(
      "size 3 2\nallow 7 9\nlegend \"#\" 7\nlegend x 9\npixels 0 0\n#.x\n x#\nend\n", "px.art");
  EXPECT_EQ(Rows(pic.Image, {{7, '#'}, {9, 'x'}}), (std::vector<std::string>{"#.x", ".x#"}));
}

TEST(RenderSource, PictureNumberSetsTheShowSize) {
  const auto pic = RenderSource("picture 8\nallow 1\n", "8.art");
  EXPECT_EQ(pic.Number, 8);
  EXPECT_EQ(pic.Image.Width, 183);
  EXPECT_EQ(pic.Image.Height, 97);
}

TEST(RenderSource, FaultsNameTheFileLineAndFault) {
  using namespace std::string_literals;
  // Faults are substrings, so a case may give only the start of a message. Cases with an embedded
  // NUL need the s suffix, since a plain literal would be cut at the first NUL when converted to
  // std::string. Faults found only once the whole source is read, such as a missing size, carry no
  // line number.
  struct {
    std::string source;
    const char* fault;
  } cases[] = {
      {"size 4 4\nallow 1 2\nrect 0 0 2 2 fill 3\n", "bad.art:3: colour 3 is not in this picture's allow list"},
      {"size 4 4\nallow 1\nrect 0 0 2 2 fill 1 edge 2\n", "bad.art:3: colour 2 is not in"},
      {"size 4 4\nallow 1\nrect 0 0 2 2 fill 1\noutline 9\n", "bad.art:4: colour 9"},
      {"size 4 4\nrect 0 0 2 2 fill 1\n", "bad.art:2: no allow line"},
      {"allow 1\nrect 0 0 2 2 fill 1\n", "bad.art:2: the picture's size is not set"},
      {"picture 5\nallow 28\nrect 0 0 96 95 fill 28\n", "bad.art: transparent pixel at (0, 95); picture 5 must be opaque"},
      {"picture 10\n", "bad.art:1: there is no picture 10"},
      {"size 4 4\nallow 1\nblob 1 2\n", "bad.art:3: unknown shape or command 'blob'"},
      {"size 4 4\nallow 1\nrect 0 0 2 fill 1\n", "bad.art:3: expected height, found 'fill'"},
      {"size 4 4\nallow 1\nrect 0 0 2 2 fill 1 glow\n", "bad.art:3: unknown option 'glow'"},
      {"size 4 4\nallow 1\nmask nothing fill 1\n", "bad.art:3: no mask named 'nothing'"},
      {"size 4 4\nallow 1\nrect 0 0 1 1 linear nowhere 0 0 1 1\n", "bad.art:3: 'nowhere' is neither"},
      {"size 4 4\nallow 300\n", "bad.art:2: '300' lies outside 0-255"},
      {"size 2 2\nallow 1\nlegend a 1\npixels 0 0\nab\nend\n", "bad.art:5: 'b' has no legend entry"},
      {"size 2 2\nallow 1\nlegend a 1\npixels 1 0\naa\nend\n", "bad.art:5: pixel (2, 0) lies outside"},
      {"size 2 2\nallow 1\nlegend a 1\npixels 0 0\na\n", "bad.art:5: pixels block has no 'end' line"},
      {"size 8 8\nallow 1\ntext 0 0 1 \"a\x7f\" fill 1\n", "bad.art:3: no label glyph for"},
      {"allow 1\n", "bad.art: the source sets no size"},
      // Mirroring twice puts a shape back where it was.
      {"size 4 4\nallow 1\nflipx 2 rect 0 0 1 1 fill 1 as m\nflipx 2 mask m fill 1\n",
       "bad.art:4: mask 'm' was stored mirrored already; flipx would mirror it back"},
      {"size 4 4\nallow 1\nflipy 2 rect 0 0 1 1 fill 1 as m\nmask m none as n\nrect 0 0 1 1 fill 1 add n\n"
       "flipy 2 mask n fill 1\n",
       "bad.art:6: mask 'n' was stored mirrored already; flipy would"},
      {"size 4 4\nallow 1\nflipx 1 move 1 0 flipx 3 rect 0 0 1 1 fill 1\n",
       "bad.art:3: flipx given twice in one command"},
      // A NUL byte anywhere, even where nothing would read past it.
      {"size 4 4\nallow 1\nrect 0 0\0garbage\0 4 4 fill 1\n"s, "bad.art:3: holds a NUL byte"},
      {"size 4 4\n# a note\0\nallow 1\n"s, "bad.art:2: holds a NUL byte"},
      {"size 2 2\nallow 1\nlegend a 1\npixels 0 0\na\0\nend\n"s, "bad.art:5: holds a NUL byte"},
  };
  // Failures here do not stop the loop, so one run reports every wrong case. Only TArtError is
  // caught; another exception type would end the test early.
  for (const auto& c : cases) {
    try {
      RenderSource(c.source, "bad.art");
      ADD_FAILURE() << "accepted:\n" << c.source;
    } catch (const TArtError& e) {
      EXPECT_NE(std::string(e.what()).find(c.fault), std::string::npos)
          << "got: " << e.what() << "\nwanted: " << c.fault;
    }
  }
}

}  // namespace
