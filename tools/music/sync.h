#pragma once
// The tune against the show: the sync points a score names in its comments,
// the scene starts a capture records, and where a sync point's first note
// sounds in a render of the module.
//
// A sync point is a comment line of the score:
//   ; sync ORDER ROW SCENE  what happens there
// meaning: the notes of row ROW of the pattern that order ORDER plays begin
// as the change to scene SCENE begins.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/music/module.h"

struct TSyncPoint {
  int Line = 0;  // in the score, 1-based
  int Order = 0;
  int Row = 0;
  int Scene = 0;
  std::string What;
};

// The sync comments of a score, in the order written. Throws TScoreError on
// a sync comment that does not read "sync ORDER ROW SCENE ...".
std::vector<TSyncPoint> ParseSyncPoints(std::string_view score, const std::string& source);

// The pages a capture recorded (its frames.jsonl): for each, the show clock
// it was drawn for and the scene coming in, if a change is under way.
struct TCapturedPage {
  int64_t Clock = 0;       // timer counts, 1193182 a second
  int Incoming = -1;       // -1: no change under way
};

// Reads frames.jsonl. Throws std::runtime_error naming the line of a page
// record without its "clock" field.
std::vector<TCapturedPage> ParseFramesJsonl(std::string_view text);

// The clock at which the change to `scene` begins: the first page with that
// scene coming in. Empty when no page shows it.
std::optional<int64_t> SceneStartClock(const std::vector<TCapturedPage>& pages, int scene);

// The module with the notes of one row of one order taken out, and nothing
// else changed: the pattern that order plays is copied into a new slot
// without the row's notes (its effects stay), and the order plays the copy.
// Played side by side with the original, the two sound the same up to that
// row, to the sample, and differ from its first note on.
std::vector<uint8_t> WithoutRowNotes(const std::vector<uint8_t>& module, int order, int row);

// The first frame at which two renders (interleaved stereo, 16-bit) differ
// by more than `threshold` in either channel; empty when they never do.
std::optional<size_t> FirstDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b,
                                      int threshold);
