#pragma once
// The golden record: what whole headless shows put on screen and play, kept
// as hashes in tests/data/golden.txt and compared frame by frame. A change
// that alters one pixel or one colour of one frame, or one sample of the
// sound, is told by the first frame (or second) that differs. How the record
// is laid out and renewed: tests/README.md.

#include <cstdint>
#include <string>
#include <vector>

// One show as the capture runs it: the clock moves 1/Fps s at every frame,
// and a key at ToSeconds (0: none) ends it early.
struct TGoldenRun {
  const char* Name;
  uint32_t Seed;
  int Fps;
  double ToSeconds;
  uint32_t ClockStart;
  // Every frame's fingerprint is kept, so that a difference is told by its
  // frame; otherwise by its stretch of the show.
  bool PerFrame;
  // The run's frames must be those of another run's record; it has none of
  // its own.
  const char* SameAs;
};

extern const std::vector<TGoldenRun> kGoldenRuns;

// Where the sound is recorded from: this run's show.
extern const char kGoldenSoundRun[];

// The frames that show the same thing one after another: the title, a hold
// of one scene, or the change into one.
struct TGoldenStretch {
  enum class TKind { Title, Hold, Change };
  TKind Kind;
  int Scene;
  uint32_t First;  // frame number
  uint32_t Frames;
  uint64_t Chain;  // FNV-1a over the stretch's frame hashes
  bool operator==(const TGoldenStretch&) const = default;
};

struct TRunRecord {
  std::string Name;
  uint32_t Frames = 0;
  int Status = 0;
  // Show time in timer counts when the music was started and stopped.
  uint64_t MusicStart = 0, MusicStop = 0;
  std::vector<TGoldenStretch> Stretches;
  // PerFrame runs: each frame's fingerprint (the frame hash's top byte). A run
  // just rendered also has every frame's whole hash.
  std::vector<uint8_t> Fingerprints;
  std::vector<uint64_t> FrameHashes;
};

// The sound as the capture writes it for a show (48 kHz, 16-bit stereo,
// silent until the music starts): FNV-1a over each second's samples.
struct TSoundRecord {
  uint64_t Samples = 0;
  std::vector<uint64_t> Seconds;
};

struct TGoldenRecord {
  std::vector<TRunRecord> Runs;
  TSoundRecord Sound;
  const TRunRecord* Find(const std::string& name) const;
};

// Runs the show; with `sound`, also renders its music.
TRunRecord RecordRun(const TGoldenRun& run, TSoundRecord* sound = nullptr);
// Every run of kGoldenRuns that keeps a record, and the sound.
TGoldenRecord RecordAll();

std::string FormatRecord(const TGoldenRecord& record);
// False with `error` naming the line when the text is not a record.
bool ParseRecord(const std::string& text, TGoldenRecord& record, std::string& error);

// Empty when `now` shows what `recorded` holds; otherwise the first
// difference: the frame, its show time and what it belongs to.
std::string CompareRun(const TGoldenRun& run, const TRunRecord& recorded, const TRunRecord& now);
std::string CompareSound(const TSoundRecord& recorded, const TSoundRecord& now);
