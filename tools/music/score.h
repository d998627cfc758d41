#pragma once
// The music score: the show's HSC-Tracker module written as text a musician
// can read, and the module it builds to, byte for byte.
//
// A score has three kinds of section (';' starts a comment anywhere):
//
//   instrument 00 lead
//     carrier   mult=1 level=0  attack=15 decay=2 sustain=3 release=6 wave=0 vibrato=1 hold=1
//     modulator mult=1 level=22 attack=15 decay=4 sustain=4 release=6 wave=0 ksl=1
//     voice     feedback=6 connection=fm finetune=0
//
//   pattern 0 intro
//   00 | A-4 ..  | --- ..  | A-1 A2  | @bell   | ...nine cells in all
//   01 | ...                                        (exactly 64 rows, 00..63)
//
//   order 0 1 2 3        (as many order lines as wanted; 50 entries at most)
//
// Operator fields: mult 0-15, level 0-63 (total level, 0 loudest, steps of
// 0.75 dB), attack/decay/release 0-15 (15 fastest), sustain 0-15 (the level
// the decay stops at, 0 loudest, steps of 3 dB), wave 0-3, ksl 0-3 (key-scale
// register bits: 0 none, 1 3 dB, 2 1.5 dB, 3 6 dB per octave), and the flags
// tremolo, vibrato, hold (the note stays at the sustain level while keyed
// rather than dying away) and ksr, 0 or 1. The flags and ksl may be left out
// (0). Voice: feedback 0-7, connection fm (the modulator drives the carrier)
// or add (both operators sound), finetune 0-15 (added to every F-number).
//
// A cell is empty, a note with an optional effect, or an instrument change:
//   ---  or  --- ..     nothing
//   C#4 ..  A-2 C3      note C#0..C-8 by the pitch heard, then the effect
//                       byte in hex or ".."
//   --- A4              an effect alone
//   off ..              key off
//   @name               load that instrument into the channel (keys it off)
// Effects the player knows: 01 next order, 03 fade in, 05/06 rhythm mode
// on/off, 1x/2x slide up/down, 6x feedback, Ax carrier level x*4, Bx
// modulator level, Cx both, Dx jump to order x, Fx x+1 ticks per row.

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tools/music/module.h"

struct TOperatorPatch {
  int Mult = 0, Level = 0, Ksl = 0;
  int Attack = 0, Decay = 0, Sustain = 0, Release = 0, Wave = 0;
  bool Tremolo = false, Vibrato = false, Hold = false, Ksr = false;
};

struct TInstrument {
  int Number = 0;
  std::string Name;
  TOperatorPatch Carrier, Modulator;
  int Feedback = 0;
  bool Additive = false;
  int FineTune = 0;
};

struct TScorePattern {
  std::string Name;
  hsc::TPatternCells Cells{};
};

struct TScore {
  std::vector<TInstrument> Instruments;
  std::vector<TScorePattern> Patterns;
  std::vector<uint8_t> Orders;
};

// A fault in a score, with the 1-based line it was found on. what() reads
// "SOURCE:LINE: message".
class TScoreError : public std::runtime_error {
 public:
  TScoreError(const std::string& source, int line, const std::string& message);
  int Line() const { return line_; }

 private:
  int line_;
};

// Reads a score. source names it in error messages. Throws TScoreError at the
// first fault: an unknown keyword or field, a value out of range, a note
// outside C#0..C-8, an unknown effect or instrument, a pattern that is not 64
// rows of nine cells, more than 9 patterns or more than 50 orders.
TScore ParseScore(std::string_view text, const std::string& source);

// The twelve instrument bytes of a patch, as the module stores them.
std::array<uint8_t, hsc::kInstrumentBytes> InstrumentBytes(
    const TInstrument& instrument);

// The module: 1587 bytes plus 1152 per pattern of the score. Instrument slots
// the score leaves out are zero; the order area is filled with FFh after the
// last order.
std::vector<uint8_t> BuildModule(const TScore& score);
