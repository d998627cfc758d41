// nulvane-music-sync: measures the tune against the show. For every sync
// point of the score it finds the start of its scene in a capture's
// frames.jsonl and the onset of the point's first note in a render of the
// module, and checks that they meet within a quarter of a second.
//
//   nulvane-music-sync SCORE MODULE FRAMES.jsonl
//
// The onset: the module is rendered once as it is and once with the notes
// of the sync row taken out (see WithoutRowNotes); the two renders are the
// same sample for sample until that row sounds, so the first sample where
// they part is where its first note begins, attack included.
//
// The music's place on the capture's clock: the show presents its title
// page and only then starts the music, and the capture's virtual clock
// moves on at every presented page. So the music starts at the clock of
// the second page the capture records (frame 1: one page, 1/60 s at 60
// pages a second), and a point of the render at s seconds sounds at that
// clock plus s.

#include <adplug/emuopl.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/read_file.h"
#include "support/std_fds.h"
#include "host/fm/fm.h"
#include "tools/music/score.h"
#include "tools/music/sync.h"

namespace {

constexpr uint32_t kRate = 48000;
constexpr double kTimerHz = 1193182.0;
constexpr double kTolerance = 0.25;  // seconds
// Below this the renders count as the same: 16-bit samples, about -54 dBFS.
constexpr int kOnsetThreshold = 64;
// A sync note must be heard: its part of the sound reaches this within
// 0.3 s of its onset (about -30 dBFS).
constexpr int kAudibleLevel = 1000;

// The largest input is a whole show's frames.jsonl, about 2 MB.
constexpr size_t kMaxInputBytes = size_t{64} << 20;

std::string ReadFile(const std::string& path) {
  return ReadFileOrThrow(path, kMaxInputBytes, "larger than 64 MB, too large for this check");
}

// The module as the show's renderer plays it (the player ticked at its own
// rate, counted in samples), on a fast emulator: only the timing matters
// here.
class TRender {
 public:
  explicit TRender(const std::vector<uint8_t>& module)
      : module_(module),
        song_(LoadHscSong(module_.data(), module_.size(), kRate, kUnityGainQ16,
                          std::make_unique<CEmuopl>(static_cast<int>(kRate), true, true))) {
    if (!song_) throw std::runtime_error("the player refuses the module");
  }
  // Appends the next `frames` stereo frames to `out`.
  void Next(std::vector<int16_t>& out, size_t frames) {
    const size_t at = out.size();
    out.resize(at + 2 * frames);
    song_->Renderer->Render(out.data() + at, frames);
  }

 private:
  std::vector<uint8_t> module_;  // the player reads it in place
  std::unique_ptr<THscSong> song_;
};

constexpr size_t kChunk = 4096;

// Where the module without the sync row's notes first parts from the
// reference, rendering it only as far as needed: to the onset and 0.3 s
// on, for the level of what was taken out.
struct TOnset {
  std::optional<size_t> Frame;
  int Loudest = 0;
};

TOnset MeasureOnset(const std::vector<uint8_t>& changed_module,
                    const std::vector<int16_t>& reference) {
  TRender render(changed_module);
  std::vector<int16_t> changed;
  TOnset onset;
  const size_t total = reference.size() / 2;
  while (changed.size() / 2 < total) {
    const size_t from = changed.size() / 2;
    render.Next(changed, std::min(kChunk, total - from));
    if (!onset.Frame) {
      const std::vector<int16_t> a(reference.begin() + 2 * from,
                                   reference.begin() + changed.size());
      const std::vector<int16_t> b(changed.begin() + 2 * from, changed.end());
      if (const auto at = FirstDifference(a, b, kOnsetThreshold)) onset.Frame = from + *at;
    }
    if (onset.Frame && changed.size() / 2 >= *onset.Frame + kRate * 3 / 10) break;
  }
  if (onset.Frame)
    for (size_t i = 2 * *onset.Frame; i < changed.size(); ++i)
      onset.Loudest = std::max(onset.Loudest, std::abs(reference[i] - changed[i]));
  return onset;
}

int Run(const std::string& score_path, const std::string& module_path,
        const std::string& frames_path) {
  const std::string score = ReadFile(score_path);
  const auto points = ParseSyncPoints(score, score_path);
  if (points.empty()) throw std::runtime_error(score_path + ": no sync point");
  const std::string module_text = ReadFile(module_path);
  const std::vector<uint8_t> module(module_text.begin(), module_text.end());
  const auto pages = ParseFramesJsonl(ReadFile(frames_path));
  if (pages.size() < 2) throw std::runtime_error(frames_path + ": fewer than two pages");
  const int64_t music_start = pages[1].Clock;

  struct TTarget {
    TSyncPoint Point;
    double Scene = 0;  // seconds of show time
  };
  std::vector<TTarget> targets;
  double latest = 0;
  for (const auto& p : points) {
    const auto clock = SceneStartClock(pages, p.Scene);
    if (!clock)
      throw std::runtime_error(score_path + ":" + std::to_string(p.Line) + ": scene " +
                               std::to_string(p.Scene) + " never begins in " + frames_path);
    targets.push_back({p, *clock / kTimerHz});
    latest = std::max(latest, (*clock - music_start) / kTimerHz);
  }
  // Far enough past the last scene start that a note placed well off its
  // mark is still found and reported with its figure.
  const size_t frames = static_cast<size_t>((latest + 12.0) * kRate);
  std::vector<int16_t> reference;
  TRender(module).Next(reference, frames);

  std::printf("music starts at %.4f s of show time (the clock of the page after the title)\n",
              music_start / kTimerHz);
  std::printf("%-5s %-5s %-5s %10s %10s %8s\n", "order", "row", "scene", "scene s", "onset s",
              "diff s");
  bool ok = true;
  for (const auto& t : targets) {
    const auto& p = t.Point;
    std::string verdict = "ok";
    double onset_s = NAN, diff = NAN;
    TOnset onset;
    try {
      onset = MeasureOnset(WithoutRowNotes(module, p.Order, p.Row), reference);
    } catch (const std::runtime_error& e) {
      verdict = std::string("FAIL: ") + e.what();
    }
    if (verdict != "ok") {
    } else if (!onset.Frame) {
      verdict = "FAIL: no note of the row sounds within 12 s of the last scene start";
    } else {
      onset_s = music_start / kTimerHz + static_cast<double>(*onset.Frame) / kRate;
      diff = onset_s - t.Scene;
      if (std::fabs(diff) > kTolerance)
        verdict = "FAIL: more than 0.25 s off";
      else if (onset.Loudest < kAudibleLevel)
        verdict = "FAIL: its notes are too quiet to mark it (" + std::to_string(onset.Loudest) + ")";
    }
    if (verdict != "ok") ok = false;
    std::printf("%-5d %-5d %-5d %10.3f %10.3f %+8.3f  %s  %s\n", p.Order, p.Row, p.Scene, t.Scene,
                onset_s, diff, verdict.c_str(), p.What.c_str());
  }
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (!EnsureStandardDescriptors()) return 1;
  if (argc == 2 && std::string(argv[1]) == "--help")
    return PrintToStdout("nulvane-music-sync", "usage: nulvane-music-sync SCORE MODULE FRAMES.jsonl\n");
  if (argc != 4) {
    std::cerr << "usage: nulvane-music-sync SCORE MODULE FRAMES.jsonl\n";
    return 2;
  }
  try {
    return Run(argv[1], argv[2], argv[3]);
  } catch (const std::exception& e) {
    std::cerr << "nulvane-music-sync: " << e.what() << "\n";
    return 1;
  }
}
