/*
 * Plays whole shows on a simulated machine and reduces them to hashes that can be stored as text
 * and compared. RecordRun does the work from inside the page flip listener: each flip hashes the
 * page, adds it to the current stretch, and then moves the clock and the music on to the next
 * frame's time. FormatRecord and ParseRecord are two halves of one text format and have to change
 * together. CompareRun and CompareSound walk a recorded and a fresh result side by side and word
 * the first difference, or return an empty string.
 */
#include "golden.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string_view>

#include "assets/assets.h"
#include "host/fm/audio_format.h"
#include "host/fm/fm.h"
#include "host/fm/music_gain.h"
#include "host/web/page_hash.h"
#include "pc/machine.h"
#include "show/program.h"
#include "show/sequencer.h"

// A name is a single word, since ParseRecord splits lines at blanks. SameAs has to name a run that
// keeps a record of its own.
const std::vector<TGoldenRun> kGoldenRuns = {
    {"seed1-60fps", 1, 60, 0, 0, true, nullptr},
    {"seed1996-60fps", 1996, 60, 0, 0, false, nullptr},
    {"seed4294967295-60fps", 4294967295u, 60, 0, 0, false, nullptr},
    {"seed1996-70fps", 1996, 70, 0, 0, false, nullptr},
    // The title, the opening hold and the first change, a frame every
    // millisecond.
    {"seed7-1000fps-to-20s", 7, 1000, 20, 0, false, nullptr},
    // The timer wraps 2 s into the show; every time in it is a difference
    // of readings, so nothing on screen may change.
    {"seed1-60fps-clock-wraps", 1, 60, 0, 4294967295u - 2 * pc::kTimerHz, false, "seed1-60fps"},
};

// Has to equal the name of a run without SameAs: RecordAll skips the others before it compares
// names, and would then leave the sound empty.
const char kGoldenSoundRun[] = "seed1-60fps";

namespace {

constexpr uint64_t kFnvBasis = 0xCBF29CE484222325ull;
// Twice the show's length, in timer counts.
constexpr uint64_t kGiveUpCounts = 520 * uint64_t{pc::kTimerHz};

// Feeds the hash in low byte first, so the chain does not depend on the host's byte order. The old
// chain is the starting state, which makes the result depend on the order of the frames too.
uint64_t ChainHash(uint64_t chain, uint64_t page_hash) {
  uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(page_hash >> (8 * i));
  return Fnv1a64(bytes, 8, chain);
}

// The top byte is also the first two digits that Hex prints, so a failure can show the recorded
// fingerprint as the start of the full hash.
uint8_t Fingerprint(uint64_t page_hash) { return static_cast<uint8_t>(page_hash >> 56); }

// The music as the capture renders it at the show's virtual times; without
// rendering, only when it was started and stopped.
class GoldenMusic final : public pc::MusicPlayer {
 public:
  // The clock is kept by reference and has to outlive this object. A null `sound` turns rendering
  // off.
  GoldenMusic(pc::VirtualClock& clock, uint32_t clock_start, TSoundRecord* sound)
      : clock_(clock), clock_start_(clock_start), sound_(sound) {}

  void Init() override {}
  void Start(const uint8_t* module) override {
    // Show time, not the clock's reading, so runs with different clock starts record the same
    // counts. It is noted before the check for `sound` because CompareRun checks it for every run.
    start_ = clock_.Read() - clock_start_;
    if (!sound_) return;
    song_ = LoadHscSong(module, kMusicModuleBytes, kAudioRate, kMusicGainQ16);
    // A song that does not load leaves the sound silent, which then shows up as a difference in
    // the hashes.
    playing_ = song_ != nullptr;
  }
  void Stop() override {
    stop_ = clock_.Read() - clock_start_;
    playing_ = false;
  }
  // Stop has to come first: AdvanceTo uses song_ whenever playing_ is set, and this does not clear
  // it.
  void Release() override { song_.reset(); }

  // Renders from where the last call ended up to the given show time. Whatever Start or Stop
  // changed since then takes effect from rendered_ on.
  void AdvanceTo(uint64_t show_counts) {
    if (!sound_) return;
    // Worked out from the whole show time, not added up step by step, so rounding cannot build up.
    // A target already reached renders nothing.
    const uint64_t target = show_counts * kAudioRate / pc::kTimerHz;
    while (rendered_ < target) {
      // No piece crosses a second's end, so EndSecond meets each boundary exactly. At 48000
      // samples a second, 47900 rendered leaves 100 for the next piece at most.
      const uint64_t left_in_second = kAudioRate - rendered_ % kAudioRate;
      const size_t frames = static_cast<size_t>(
          std::min<uint64_t>({kAudioBufferFrames, target - rendered_, left_in_second}));
      if (playing_)
        song_->Renderer->Render(buffer_, frames);
      else
        std::fill_n(buffer_, 2 * frames, int16_t{0});
      // Four bytes a frame: two channels of 16 bits, low byte first whatever the host's order.
      uint8_t bytes[4 * kAudioBufferFrames];
      for (size_t i = 0; i < 2 * frames; ++i) {
        bytes[2 * i] = static_cast<uint8_t>(buffer_[i]);
        bytes[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(buffer_[i]) >> 8);
      }
      // Continuing from the last state gives the same hash as one pass over the whole second,
      // however it was cut into pieces.
      second_ = Fnv1a64(bytes, 4 * frames, second_);
      rendered_ += frames;
      if (rendered_ % kAudioRate == 0) EndSecond();
    }
  }
  void Finish() {
    if (!sound_) return;
    // A last, shorter second gets its own hash. When the sound ends right on a boundary, AdvanceTo
    // has already stored it, and another call would add the hash of no samples.
    if (rendered_ % kAudioRate != 0) EndSecond();
    sound_->Samples = rendered_;
  }

  uint64_t start_ = 0, stop_ = 0;

 private:
  // Starting afresh keeps a difference within its own second instead of carrying it into the
  // hashes of all later ones.
  void EndSecond() {
    sound_->Seconds.push_back(second_);
    second_ = kFnvBasis;
  }

  pc::VirtualClock& clock_;
  uint32_t clock_start_;
  TSoundRecord* sound_;
  std::unique_ptr<THscSong> song_;
  bool playing_ = false;
  // Counts stereo frames, not single values; buffer_ holds two values for each.
  uint64_t rendered_ = 0;
  uint64_t second_ = kFnvBasis;
  int16_t buffer_[2 * kAudioBufferFrames];
};

// The frame on screen as the capture's PNGs and the web page see it.
class PageHasher {
 public:
  // Reads both the pixels and the palette, since a fade may change colours while the indices stay
  // the same. Both have to match the last page before its hash is used again.
  uint64_t Hash(const pc::Vga& vga) {
    vga.ScanOut(indices_.data());
    for (int i = 0; i < 256; ++i) {
      rgb_[3 * i] = Widen6To8(vga.Dac()[i].R);
      rgb_[3 * i + 1] = Widen6To8(vga.Dac()[i].G);
      rgb_[3 * i + 2] = Widen6To8(vga.Dac()[i].B);
    }
    // Most frames of a hold that does not move repeat the one before; the
    // hash of the same bytes is the same.
    if (!valid_ || indices_ != last_indices_ || rgb_ != last_rgb_) {
      hash_ = PageHash(indices_.data(), indices_.size(), rgb_.data());
      last_indices_ = indices_;
      last_rgb_ = rgb_;
      valid_ = true;
    }
    return hash_;
  }

 private:
  std::vector<uint8_t> indices_ = std::vector<uint8_t>(320 * 240);
  std::vector<uint8_t> last_indices_ = std::vector<uint8_t>(320 * 240);
  std::vector<uint8_t> rgb_ = std::vector<uint8_t>(768), last_rgb_ = std::vector<uint8_t>(768);
  uint64_t hash_ = 0;
  // Without this, a first page of zeros in black would equal the empty buffers and get hash_'s
  // initial 0.
  bool valid_ = false;
};

// These words are the line keys ParseRecord looks for; a change here needs the same change there.
const char* KindName(TGoldenStretch::TKind kind) {
  switch (kind) {
    case TGoldenStretch::TKind::Title: return "title";
    case TGoldenStretch::TKind::Hold: return "hold";
    case TGoldenStretch::TKind::Change: return "change";
  }
  return "?";
}

std::string Describe(const TGoldenStretch& s) {
  switch (s.Kind) {
    case TGoldenStretch::TKind::Title: return "the title";
    case TGoldenStretch::TKind::Hold: return "the hold of scene " + std::to_string(s.Scene);
    case TGoldenStretch::TKind::Change: return "the change into scene " + std::to_string(s.Scene);
  }
  return "?";
}

// Sixteen digits and the closing zero. The fixed width and lower case are what ParseHex64 accepts.
std::string Hex(uint64_t v) {
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, v);
  return text;
}

std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", s);
  return text;
}

// Time is the frame number over the rate: frame 90 at 60 fps reads "frame 90 (1.500 s)".
std::string FrameAt(const TGoldenRun& run, uint64_t frame) {
  return "frame " + std::to_string(frame) + " (" +
         Seconds(static_cast<double>(frame) / run.Fps) + ")";
}

}  // namespace

// The pointer leads into Runs and is good until Runs changes; null when no run has the name.
const TRunRecord* TGoldenRecord::Find(const std::string& name) const {
  for (const TRunRecord& r : Runs)
    if (r.Name == name) return &r;
  return nullptr;
}

TRunRecord RecordRun(const TGoldenRun& run, TSoundRecord* sound) {
  pc::Machine machine;
  pc::VirtualClock clock(run.ClockStart);
  GoldenMusic music(clock, run.ClockStart, sound);
  pc::NullConsole console;
  machine.clock = &clock;
  machine.music = &music;
  machine.console = &console;
  machine.time_of_day = run.Seed;

  TRunRecord record;
  record.Name = run.Name;
  PageHasher hasher;
  // Rounded to the nearest timer count. Without a time the limit is one that no show time reaches,
  // which leaves only the give-up time below.
  const uint64_t key_at =
      run.ToSeconds > 0 ? static_cast<uint64_t>(run.ToSeconds * pc::kTimerHz + 0.5) : UINT64_MAX;
  bool key_given = false;
  uint64_t frames = 0;
  // Runs at each flip, while RunProgram is still under way. It holds the locals above by
  // reference.
  machine.vga.SetFlipListener([&] {
    const uint64_t hash = hasher.Hash(machine.vga);
    const TShowProbe& p = ShowProbe;
    // The title is assumed until the probe has a current scene; the next two lines then replace
    // it. A change is filed under the scene coming in, not the one going out.
    TGoldenStretch here{TGoldenStretch::TKind::Title, 0, static_cast<uint32_t>(frames), 0, kFnvBasis};
    if (p.Current && !p.Transition) here = {TGoldenStretch::TKind::Hold, p.Scene, here.First, 0, kFnvBasis};
    if (p.Current && p.Transition) here = {TGoldenStretch::TKind::Change, p.Incoming, here.First, 0, kFnvBasis};
    // A new stretch begins when the kind or the scene changes. It is added with no frames and the
    // plain basis, and the lines below count this frame into it as into any other.
    if (record.Stretches.empty() || record.Stretches.back().Kind != here.Kind ||
        record.Stretches.back().Scene != here.Scene)
      record.Stretches.push_back(here);
    TGoldenStretch& s = record.Stretches.back();
    ++s.Frames;
    s.Chain = ChainHash(s.Chain, hash);
    if (run.PerFrame) {
      record.FrameHashes.push_back(hash);
      record.Fingerprints.push_back(Fingerprint(hash));
    }
    // Counted before the time is taken: once frame 0 is shown, the clock is set for frame 1.
    ++frames;
    // As the capture does it.
    const uint64_t t = pc::PageCounts(frames, run.Fps);
    // The sum wraps at 32 bits as the timer does, while `t` itself keeps the full show time for
    // the music and the key.
    clock.Set(run.ClockStart + static_cast<uint32_t>(t));
    music.AdvanceTo(t);
    // A show that has lost its end is stopped where it would long be over.
    if (!key_given && (t >= key_at || t >= kGiveUpCounts)) {
      machine.keyboard.Press(0x39, ' ');
      key_given = true;
    }
  });
  {
    pc::MachineScope scope(machine);
    record.Status = RunProgram();
  }
  // The listener refers to locals of this function, so it is taken off before they go.
  machine.vga.SetFlipListener(nullptr);
  // Closes the last second. The sound reaches up to the time set at the last flip and no further.
  music.Finish();
  record.Frames = static_cast<uint32_t>(frames);
  record.MusicStart = music.start_;
  record.MusicStop = music.stop_;
  return record;
}

TGoldenRecord RecordAll() {
  TGoldenRecord record;
  for (const TGoldenRun& run : kGoldenRuns) {
    // Such a run is compared with another's record, so storing it would only repeat that one.
    if (run.SameAs) continue;
    const bool with_sound = std::strcmp(run.Name, kGoldenSoundRun) == 0;
    record.Runs.push_back(RecordRun(run, with_sound ? &record.Sound : nullptr));
  }
  return record;
}

// The record's text: one block a run, then the sound.
//
//   run NAME pages N status S music START STOP
//   KIND SCENE FIRST PAGES CHAIN       a stretch: title, hold or change
//   pages FIRST HEX                    fingerprints, two digits a frame
//   sound SAMPLES
//   seconds FIRST HASH...              each second's hash from FIRST on
std::string FormatRecord(const TGoldenRecord& record) {
  std::ostringstream out;
  out << "# The golden record of the show (tests/README.md). Made by\n"
         "# `cmake --build build --target golden-record`; not edited by hand.\n";
  // FrameHashes are left out; a record read back has fingerprints and chains only.
  for (const TRunRecord& r : record.Runs) {
    out << "run " << r.Name << " pages " << r.Frames << " status " << r.Status << " music "
        << r.MusicStart << ' ' << r.MusicStop << '\n';
    for (const TGoldenStretch& s : r.Stretches)
      out << KindName(s.Kind) << ' ' << s.Scene << ' ' << s.First << ' ' << s.Frames << ' '
          << Hex(s.Chain) << '\n';
    constexpr size_t kPerLine = 64;
    // Each line carries the index of its first frame (0, 64, 128), by which ParseRecord notices a
    // missing or swapped line. Runs without PerFrame write none.
    for (size_t i = 0; i < r.Fingerprints.size(); i += kPerLine) {
      out << "pages " << i << ' ';
      for (size_t j = i; j < std::min(r.Fingerprints.size(), i + kPerLine); ++j) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", r.Fingerprints[j]);
        out << digits;
      }
      out << '\n';
    }
  }
  // Written even when there are no samples, because ParseRecord refuses a text without it.
  out << "sound " << record.Sound.Samples << '\n';
  constexpr size_t kPerLine = 6;
  for (size_t i = 0; i < record.Sound.Seconds.size(); i += kPerLine) {
    out << "seconds " << i;
    for (size_t j = i; j < std::min(record.Sound.Seconds.size(), i + kPerLine); ++j)
      out << ' ' << Hex(record.Sound.Seconds[j]);
    out << '\n';
  }
  return out.str();
}

namespace {

// Takes exactly 16 lower-case digits. On failure `out` may hold part of the value.
bool ParseHex64(const std::string& word, uint64_t& out) {
  if (word.size() != 16) return false;
  out = 0;
  for (char c : word) {
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return false;
    out = out << 4 | static_cast<uint64_t>(d);
  }
  return true;
}

bool ParseCount(const std::string& word, uint64_t& out) {
  // Nineteen digits stay below 10^19, which fits in 64 bits, so the sum below cannot overflow.
  if (word.empty() || word.size() > 19) return false;
  out = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

}  // namespace

bool ParseRecord(const std::string& text, TGoldenRecord& record, std::string& error) {
  // Emptied first, so nothing of an earlier record stays; after a failure it holds what was read
  // up to the bad line.
  record = {};
  std::istringstream in(text);
  std::string line;
  int line_no = 0;
  bool sound = false;
  auto fail = [&](const std::string& why) {
    error = "line " + std::to_string(line_no) + ": " + why;
    return false;
  };
  while (std::getline(in, line)) {
    ++line_no;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty()) continue;
    const std::string& key = w[0];
    uint64_t a = 0, b = 0, c = 0, d = 0;
    if (key == "run") {
      // The word count is tested first, so the indexing after it stays in range. The limits at the
      // end keep the casts below from cutting a value short.
      if (w.size() != 9 || w[2] != "pages" || w[4] != "status" || w[6] != "music" ||
          !ParseCount(w[3], a) || !ParseCount(w[5], b) || !ParseCount(w[7], c) ||
          !ParseCount(w[8], d) || a > UINT32_MAX || b > 255)
        return fail("a run is 'run NAME pages N status S music START STOP'");
      TRunRecord r;
      r.Name = w[1];
      r.Frames = static_cast<uint32_t>(a);
      r.Status = static_cast<int>(b);
      r.MusicStart = c;
      r.MusicStop = d;
      if (record.Find(r.Name)) return fail("a second run " + r.Name);
      record.Runs.push_back(std::move(r));
      continue;
    }
    if (key == "sound") {
      if (w.size() != 2 || !ParseCount(w[1], a)) return fail("the sound is 'sound SAMPLES'");
      record.Sound.Samples = a;
      sound = true;
      continue;
    }
    if (key == "seconds") {
      // The index has to equal the number of hashes read so far: after six, the next line must
      // begin "seconds 6".
      if (!sound || w.size() < 3 || !ParseCount(w[1], a) || a != record.Sound.Seconds.size())
        return fail("seconds follow the sound line, in order");
      for (size_t i = 2; i < w.size(); ++i) {
        if (!ParseHex64(w[i], b)) return fail("a second's hash is 16 hex digits");
        record.Sound.Seconds.push_back(b);
      }
      continue;
    }
    // What is left belongs to the latest run, so it needs one and may not follow the sound. An
    // unknown word before any run is therefore reported here too.
    if (record.Runs.empty() || sound) return fail("'" + key + "' outside a run");
    TRunRecord& r = record.Runs.back();
    if (key == "pages") {
      if (w.size() != 3 || !ParseCount(w[1], a) || a != r.Fingerprints.size() ||
          w[2].size() % 2 != 0)
        return fail("pages follow their run, in order, two hex digits a frame");
      for (size_t i = 0; i < w[2].size(); i += 2) {
        // Padded with 14 zeros to pass through ParseHex64: "7f" is read as 0x7f.
        if (!ParseHex64(std::string(14, '0') + w[2].substr(i, 2), b))
          return fail("a frame's fingerprint is two hex digits");
        r.Fingerprints.push_back(static_cast<uint8_t>(b));
      }
      continue;
    }
    TGoldenStretch s{};
    if (key == "title")
      s.Kind = TGoldenStretch::TKind::Title;
    else if (key == "hold")
      s.Kind = TGoldenStretch::TKind::Hold;
    else if (key == "change")
      s.Kind = TGoldenStretch::TKind::Change;
    else
      return fail("unknown line '" + key + "'");
    if (w.size() != 5 || !ParseCount(w[1], a) || !ParseCount(w[2], b) || !ParseCount(w[3], c) ||
        !ParseHex64(w[4], d) || a > 1000 || b > UINT32_MAX || c > UINT32_MAX)
      return fail("a stretch is 'KIND SCENE FIRST PAGES CHAIN'");
    s.Scene = static_cast<int>(a);
    s.First = static_cast<uint32_t>(b);
    s.Frames = static_cast<uint32_t>(c);
    s.Chain = d;
    r.Stretches.push_back(s);
  }
  if (!sound) {
    error = "no sound line";
    return false;
  }
  return true;
}

// Only the name and the frame rate are taken from `run`; `recorded` may belong to the run it names
// in SameAs.
std::string CompareRun(const TGoldenRun& run, const TRunRecord& recorded, const TRunRecord& now) {
  const std::string who = std::string(run.Name) + ": ";
  const auto& want = recorded.Stretches;
  const auto& got = now.Stretches;
  const bool per_frame = !recorded.Fingerprints.empty() && !now.FrameHashes.empty();
  // Goes to the end of the longer list, so that extra or missing stretches are found as well.
  for (size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
    if (i < want.size() && i < got.size() && want[i] == got[i]) continue;
    if (i >= want.size())
      return who + FrameAt(run, got[i].First) + " is " + Describe(got[i]) +
             ", past the record's last frame";
    if (i >= got.size())
      return who + "the show ended at " + FrameAt(run, now.Frames) + "; the record goes on with " +
             Describe(want[i]);
    const TGoldenStretch& w = want[i];
    const TGoldenStretch& g = got[i];
    if (w.Kind != g.Kind || w.Scene != g.Scene)
      return who + FrameAt(run, g.First) + " is " + Describe(g) + ", the record's " + Describe(w);
    // The same part of the show, but not the same frames.
    const uint32_t common = std::min(w.Frames, g.Frames);
    if (per_frame) {
      // One index serves both sides: all earlier stretches were equal, so this one starts at the
      // same frame in both.
      for (uint32_t p = g.First; p < g.First + common; ++p)
        if (p < recorded.Fingerprints.size() &&
            Fingerprint(now.FrameHashes[p]) != recorded.Fingerprints[p]) {
          char fp[8];
          std::snprintf(fp, sizeof fp, "%02x", recorded.Fingerprints[p]);
          return who + FrameAt(run, p) + ", in " + Describe(g) +
                 ", is not the recorded frame: its hash is " + Hex(now.FrameHashes[p]) +
                 ", the record's starts " + fp;
        }
    }
    // The common frames showed no difference, so the length is told. With 100 frames now against
    // 101 recorded, the frame after the hundredth is "past it".
    if (w.Frames != g.Frames)
      return who + Describe(g) + " lasts " + std::to_string(g.Frames) + " frames, the record's " +
             std::to_string(w.Frames) + ": " + FrameAt(run, g.First + common) + " is " +
             (g.Frames > w.Frames ? "still in it" : "past it");
    if (g.Frames == 1)
      return who + FrameAt(run, g.First) + ", " + Describe(g) + ", is not the recorded frame";
    // Only the chains differ here: there are no fingerprints to go by, or the changed frames
    // happen to share their top byte. The range is as close as it gets.
    return who + "the frames of " + Describe(g) + ", " + std::to_string(g.First) + " to " +
           std::to_string(g.First + g.Frames - 1) + " (" +
           Seconds(static_cast<double>(g.First) / run.Fps) + " to " +
           Seconds(static_cast<double>(g.First + g.Frames - 1) / run.Fps) +
           "), are not the recorded ones";
  }
  // The stretches agree from here on; what remains are the totals on the run line.
  if (recorded.Frames != now.Frames)
    return who + std::to_string(now.Frames) + " frames, the record's " +
           std::to_string(recorded.Frames);
  if (recorded.Status != now.Status)
    return who + "exit status " + std::to_string(now.Status) + ", the record's " +
           std::to_string(recorded.Status);
  if (recorded.MusicStart != now.MusicStart || recorded.MusicStop != now.MusicStop)
    return who + "the music plays from " + std::to_string(now.MusicStart) + " to " +
           std::to_string(now.MusicStop) + " timer counts, the record's " +
           std::to_string(recorded.MusicStart) + " to " + std::to_string(recorded.MusicStop);
  return "";
}

std::string CompareSound(const TSoundRecord& recorded, const TSoundRecord& now) {
  const size_t n = std::min(recorded.Seconds.size(), now.Seconds.size());
  for (size_t i = 0; i < n; ++i)
    if (recorded.Seconds[i] != now.Seconds[i])
      return "the sound differs from the record in second " + std::to_string(i) + " (samples " +
             std::to_string(i * kAudioRate) + " to " +
             std::to_string(std::min<uint64_t>((i + 1) * kAudioRate, now.Samples) - 1) + ")";
  // Checked last, so a differing second is named before a differing length.
  if (recorded.Samples != now.Samples)
    return "the sound lasts " + std::to_string(now.Samples) + " samples, the record's " +
           std::to_string(recorded.Samples);
  return "";
}
