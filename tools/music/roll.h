#pragma once
// A piano roll of a module for review: the nine channels stacked from top to
// bottom, time from left to right, every note a bar at its pitch in the
// colour of its instrument, brighter the louder it is set.

#include <cstdint>
#include <vector>

#include "display/palette.h"
#include "tools/music/module.h"
#include "support/indexed_png.h"

// One note as the player sounds it: from its row to the channel's next
// note, key off or instrument change.
struct TRollNote {
  int Channel = 0;
  int StartTick = 0;
  int EndTick = 0;
  uint8_t Note = 0;        // note byte 1..96
  uint8_t Instrument = 0;
  int Level = 0;           // carrier total level in force, 0 loudest .. 63
  bool Dies = false;       // the instrument dies away rather than holding
  int RowTicks = 2;        // the length of a row when it was struck
};

struct TTimeline {
  std::vector<TRollNote> Notes;
  std::vector<int> OrderStartTick;  // one per order played
  std::vector<int> OrderPattern;    // the pattern each of them plays
  std::vector<int> BarTicks;        // where each two-second bar starts
  std::vector<std::vector<int>> RowStartTick;  // per order played, its rows'
  int TotalTicks = 0;
};

// Walks the order list once as the player does: rows of 2 ticks until an
// Fx effect sets x + 1, 01 ends the pattern, Dx jumps (a jump back ends the
// walk, as the tune would repeat from there).
TTimeline PlayThrough(const hsc::TModule& module);

struct TRollPicture {
  TIndexedImage Image;
  TPalette6 Palette;
};

// A place to mark on the roll: row Row of order Order, labelled with a
// number (the sync points of a score, with their scenes).
struct TRollMark {
  int Order = 0;
  int Row = 0;
  int Label = 0;
};

// Draws the roll at px_per_tick pixels per player tick (18.2065 ticks a
// second). Each lane has a faint line at every A it reaches, named in the
// margin by the pitch heard ("A2"; module.h says why that is not the
// player's table's A).
// A note of an instrument that dies away (drums, plucks) is drawn one row
// long, so that the lanes show the rhythm. Each mark is a dotted line down
// the lanes with its label below them; a mark on a row the tune never plays
// is left out.
TRollPicture DrawRoll(const hsc::TModule& module, int px_per_tick = 1,
                      const std::vector<TRollMark>& marks = {});
