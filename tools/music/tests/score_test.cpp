/*
 * Checks the score's text form from both ends: what a valid score builds to, and how a faulty one
 * is turned away. Helpers assemble a score from two fixed instruments, one generated pattern and
 * order lines, so a test spells out just the cells it cares about. That text goes through
 * ParseScore and BuildModule and is compared with bytes or pitches worked out by hand. The error
 * cases damage one such valid score at a time and check both the message and the line it names.
 */
#include "tools/music/score.h"

#include <gtest/gtest.h>

#include <cmath>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tools/music/module.h"

namespace {

using TCells = std::map<std::pair<int, int>, std::string>;  // (row, channel)

// Between them the two instruments use both connections, all four wave numbers and all four ksl
// values. Optional fields are left out here and there, such as finetune in this one, so the
// expected bytes also pin the default of 0.
const char* const kLead =
    "instrument 00 lead\n"
    "  carrier   mult=1 level=4 attack=14 decay=2 sustain=2 release=5 wave=0 vibrato=1 hold=1\n"
    "  modulator mult=2 level=22 ksl=1 attack=15 decay=3 sustain=3 release=6 wave=1 tremolo=1 ksr=1\n"
    "  voice     feedback=5 connection=fm\n";
const char* const kBell =
    "instrument 09 bell   ; comment after a header\n"
    "  carrier   mult=2 level=8 ksl=2 attack=15 decay=3 sustain=6 release=5 wave=2\n"
    "  modulator mult=8 level=34 ksl=3 attack=15 decay=6 sustain=12 release=5 wave=3\n"
    "  voice     feedback=0 connection=add finetune=3\n";

// Channels without an entry in cells become "---". Passing fewer than 64 rows gives a deliberately
// short pattern; entries for rows beyond the count are dropped silently.
std::string PatternText(int number, const TCells& cells, int rows = 64) {
  std::string text = "pattern " + std::to_string(number) + " test\n";
  for (int row = 0; row < rows; ++row) {
    // Row labels have two digits, 00 to 63.
    if (row < 10) text += '0';
    text += std::to_string(row);
    for (int channel = 0; channel < 9; ++channel) {
      const auto found = cells.find({row, channel});
      text += " | " + (found == cells.end() ? std::string("---") : found->second);
    }
    text += "\n";
  }
  return text;
}

std::string ScoreText(const TCells& cells = {}, const std::string& orders = "order 0 0\n") {
  return std::string(kLead) + kBell + PatternText(0, cells) + orders;
}

// The 1-based line of the first line holding needle.
int LineOf(const std::string& text, const std::string& needle) {
  const auto at = text.find(needle);
  EXPECT_NE(at, std::string::npos) << needle;
  int line = 1;
  // The comparison adds 1 for each newline before the match, so a match in the first line gives 1.
  for (std::size_t i = 0; i < at; ++i) line += text[i] == '\n';
  return line;
}

TEST(ScoreBuild, SmallScoreGivesExactModuleBytes) {
  // Notes are named as they sound, a semitone above the player's table:
  // C#0 is the lowest byte, C-8 the highest, A-4 byte 57.
  const TCells cells = {{{0, 0}, "C#0 F2"}, {{0, 8}, "@bell"},
                        {{1, 1}, "C-8 .."}, {{2, 2}, "off .."},
                        {{2, 3}, "--- A6"}, {{63, 4}, "A#4 C3"},
                        {{63, 8}, "@lead"}};
  const auto module = BuildModule(ParseScore(ScoreText(cells), "t"));

  // The header is 128 slots of 12 instrument bytes (1536) plus 51 order bytes; a pattern is 64
  // rows of 9 cells of 2 bytes (1152).
  std::vector<uint8_t> expected(1587 + 1152, 0);
  // Bytes come in carrier, modulator pairs. The modulator's ksl=1 level=22 is 0x40 | 0x16 = 0x56,
  // stored as 0xD6 because bit 7 is flipped when bit 6 is set. Feedback 5 sits one bit up, giving
  // 0x0A, with bit 0 clear for fm.
  const uint8_t lead[12] = {0x61, 0x92, 0x04, 0xD6, 0xE2, 0xF3,
                            0x25, 0x36, 0x0A, 0x00, 0x01, 0x00};
  // The carrier's ksl=2 leaves bit 6 clear, so 0x88 is stored unflipped, while the modulator's
  // ksl=3 level=34 turns from 0xE2 into 0x62. Connection add sets bit 0 of byte 8, and finetune 3
  // fills the high half of the last byte.
  const uint8_t bell[12] = {0x02, 0x08, 0x88, 0x62, 0xF3, 0xF6,
                            0x65, 0xC5, 0x01, 0x02, 0x03, 0x30};
  std::copy(lead, lead + 12, expected.begin());
  std::copy(bell, bell + 12, expected.begin() + 9 * 12);
  // The fill must come before the two orders are written, or it would wipe them out.
  std::fill_n(expected.begin() + 1536, 51, 0xFF);
  expected[1536] = 0;
  expected[1537] = 0;
  auto cell = [&](int row, int channel, uint8_t note, uint8_t effect) {
    // Row 63, channel 8 gives 1587 + 575 * 2 = 2737, so its effect byte is the last of the 2739.
    const int at = 1587 + (row * 9 + channel) * 2;
    expected[at] = note;
    expected[at + 1] = effect;
  };
  cell(0, 0, 0x01, 0xF2);
  cell(0, 8, 0x80, 0x09);
  cell(1, 1, 0x60, 0x00);
  cell(2, 2, 0x7F, 0x00);
  cell(2, 3, 0x00, 0xA6);
  cell(63, 4, 0x3A, 0xC3);
  cell(63, 8, 0x80, 0x00);
  EXPECT_EQ(module, expected);
}

// A note sounds as the score names it: the player's F-number table sits a
// semitone above the names a tracker gives it, so the score writes what is
// heard and A minor is heard as A minor (each note 10 cents flat).
TEST(ScoreBuild, NotesSoundAtThePitchTheirNamesSay) {
  const struct {
    const char* Note;
    double Hz;
  } cases[] = {{"A-4", 440.0}, {"A-5", 880.0}, {"C-4", 261.63}, {"E-2", 82.41},
               {"G#5", 830.61}, {"C#0", 17.32}, {"C-8", 4186.0}};
  for (const auto& c : cases) {
    const auto module = BuildModule(ParseScore(ScoreText({{{0, 0}, std::string(c.Note) + " .."}}), "t"));
    // Byte 0 means an empty cell, so table notes start at byte 1. A-4 is byte 57, hence n = 56:
    // entry 8 of the table in octave 4, with a divisor of 2 to the 16th.
    const int n = module[1587] - 1;  // the player's table note
    const double hz = hsc::kFNumber[n % 12] * 49716.0 / std::pow(2.0, 20 - n / 12);
    const double cents = 1200.0 * std::log2(hz / c.Hz);
    // The window is one-sided: a note may be up to 15 cents flat, but one that is exact or sharp
    // fails.
    EXPECT_GT(cents, -15.0) << c.Note << " sounds at " << hz << " Hz";
    EXPECT_LT(cents, 0.0) << c.Note << " sounds at " << hz << " Hz";
    EXPECT_EQ(hsc::NoteName(module[1587]), c.Note);
  }
}

TEST(ScoreBuild, KeyScaleBitsReachTheChipAfterThePlayersSwap) {
  // The player flips bit 7 of bytes 2 and 3 where bit 6 is set; what the
  // score spells must be what lands in the register.
  for (int ksl = 0; ksl < 4; ++ksl) {
    TInstrument in;
    in.Carrier.Ksl = ksl;
    in.Carrier.Level = 63;
    // For ksl=1 the register should get 0x7F, so 0xFF is stored and the flip below clears bit 7
    // again. With ksl 0 or 2 bit 6 is clear and the byte passes unchanged.
    const uint8_t stored = InstrumentBytes(in)[2];
    const uint8_t loaded = stored ^ ((stored & 0x40) << 1);
    EXPECT_EQ(loaded, ksl << 6 | 63) << "ksl=" << ksl;
  }
}

TEST(ScoreBuild, NineUnusedPatternSlotsAndOrdersFillTheModule) {
  std::string text = std::string(kLead);
  for (int p = 0; p < 9; ++p) text += PatternText(p, {});
  text += "order 0 1 2 3 4 5 6 7 8 ; a comment\norder";
  // Nine orders on the first line and 41 on this one make 50, the most allowed, and show that
  // order lines add up.
  for (int i = 0; i < 41; ++i) text += " 8";
  text += "\n";
  const TScore score = ParseScore(text, "t");
  const auto module = BuildModule(score);
  EXPECT_EQ(module.size(), 11955u);
  EXPECT_EQ(score.Orders.size(), 50u);
  EXPECT_EQ(module[1536 + 49], 8);
  EXPECT_EQ(module[1536 + 50], 0xFF);  // the end mark always fits
}

std::string ReadCase(const std::string& name) {
  const std::string path = NULVANE_SOURCE_DIR "/tools/music/tests/cases/" + name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), {}};
}

// A faulty score and the complaint expected of it. LineHolding is looked up as the first match in
// Text, so it must not occur on an earlier line; Message need only be part of what().
struct TBadScore {
  const char* What;
  std::string Text;
  std::string LineHolding;  // the line the error must name
  const char* Message;
};

std::vector<TBadScore> BadScores() {
  const std::string good = ScoreText();
  auto with_cell = [](const std::string& cell) {
    return ScoreText({{{5, 3}, cell}});
  };
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    // Just the first occurrence changes, and a from that is missing from the good score makes
    // std::string::replace throw, so keep these strings in step with kLead and kBell.
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  std::string ten_patterns = kLead;
  for (int p = 0; p < 10; ++p) ten_patterns += PatternText(p, {});
  ten_patterns += "order 0\n";
  // Five lines of ten orders reach the limit of 50 exactly, so the fault belongs to the single
  // order on the last line.
  std::string many_orders = ScoreText({}, "order 0 0 0 0 0 0 0 0 0 0\n");
  for (int i = 0; i < 4; ++i) many_orders += "order 0 0 0 0 0 0 0 0 0 0\n";
  many_orders += "order 0 ; one too many\n";
  // Faults of omission have no line of their own: a short pattern or missing voice line is
  // reported at its header, a missing field at its operator line, and a score without orders at
  // its last line.
  return {
      {"note above C-8", with_cell("C#8 .."), "05 |", "out of range C#0..C-8"},
      {"note below C#0", with_cell("C-0 .."), "05 |", "out of range C#0..C-8"},
      {"unknown letter", with_cell("H-4 .."), "05 |", "not a note"},
      {"no such sharp", with_cell("E#4 .."), "05 |", "not a note"},
      {"dash for the letter", with_cell("--4 .."), "05 |", "'--4' is not a note"},
      {"dash for the letter, sharp", with_cell("-#4 .."), "05 |", "'-#4' is not a note"},
      {"lower-case letter", with_cell("a-4 .."), "05 |", "not a note"},
      {"the whole score with '--4' in its first cell",
       ReadCase("score-note-dashdash4-accepted.txt"), "--4 ..", "'--4' is not a note"},
      {"unknown instrument", with_cell("@organ"), "05 |", "unknown instrument 'organ'"},
      {"unknown effect", with_cell("C-4 43"), "05 |", "unknown effect 43"},
      {"unknown global effect", with_cell("--- 02"), "05 |", "unknown effect 02"},
      {"effect not hex", with_cell("C-4 A"), "05 |", "not two hex digits"},
      {"three words", with_cell("C-4 .. A3"), "05 |", "not NOTE EFFECT"},
      {"short pattern", std::string(kLead) + PatternText(0, {}, 63) + "order 0\n",
       "pattern 0", "has 63 rows; a pattern has 64"},
      {"long pattern", replace("63 |", "63 | --- | --- | --- | --- | --- | --- | --- | --- | ---\n64 |"),
       "64 |", "already has 64 rows"},
      {"row skipped", replace("12 |", "13 |"), "13 |", "out of sequence; expected 12"},
      {"eight cells", replace("07 | --- |", "07 |"), "07 |", "row has 8 cells"},
      {"ten patterns", ten_patterns, "pattern 9", "more than 9 patterns"},
      {"pattern out of sequence", replace("pattern 0", "pattern 1"), "pattern 1", "expected pattern 0"},
      {"fifty-one orders", many_orders, "one too many", "more than 50 orders"},
      {"order names a missing pattern", ScoreText({}, "order 0\norder 0 3\n"), "order 0 3",
       "pattern 3, which the score does not define"},
      {"field out of range", replace("mult=8", "mult=16"), "mult=16", "mult=16 is not 0..15"},
      {"unknown field", replace("wave=2", "wav=2"), "wav=2", "unknown field 'wav'"},
      {"missing field", replace(" attack=15 decay=6", ""), "modulator mult=8", "lacks attack"},
      {"missing voice line", replace("  voice     feedback=5 connection=fm\n", ""),
       "instrument 00", "lacks its voice line"},
      {"bad connection", replace("connection=add", "connection=am"), "connection=am", "fm or add"},
      {"instrument number twice", replace("instrument 09", "instrument 00"), "instrument 00 bell",
       "defined twice"},
      {"unknown keyword", replace("order 0 0", "orders 0 0"), "orders", "unknown keyword"},
      {"no order", replace("order 0 0\n", ""), "63 |", "no order"},
  };
}

TEST(ScoreErrors, EachFaultIsRejectedNamingItsLine) {
  for (const auto& bad : BadScores()) {
    SCOPED_TRACE(bad.What);
    const int line = LineOf(bad.Text, bad.LineHolding);
    try {
      ParseScore(bad.Text, "score.txt");
      // Reached only if ParseScore returns without throwing. An exception of another type is not
      // caught below, so it would end the loop with the remaining cases untried.
      ADD_FAILURE() << "accepted";
    } catch (const TScoreError& e) {
      EXPECT_EQ(e.Line(), line) << e.what();
      const std::string what = e.what();
      // Searching backwards from position 0 can match only at the start, so this tests that what()
      // begins with the source and line.
      EXPECT_EQ(what.rfind("score.txt:" + std::to_string(line) + ": ", 0), 0u) << what;
      EXPECT_NE(what.find(bad.Message), std::string::npos) << what;
    }
  }
}

}  // namespace
