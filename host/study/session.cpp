/*
 * Runs the show on a simulated PC under a virtual clock and halts it at chosen pages, so that a
 * host can study the screen, memory and music there. The control point is the VGA's flip listener:
 * it brings the music up to the page's time, takes a snapshot and calls the host if the page is
 * wanted, then moves the clock on to the next page. Going back means throwing out of the show and
 * replaying it from page 0 with the same seed. Snapshot data is copied at the landing, while
 * planes, frames and pictures are read from the machine when asked for, so they need a running
 * Run.
 */
#include "host/study/session.h"

#include <adplug/opl.h>
#include <adplug/player.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "assets/assets.h"
#include "display/palette.h"
#include "draw/frame.h"
#include "gen/plasma.h"
#include "host/fm/fm.h"
#include "host/web/page_hash.h"
#include "pc/machine.h"
#include "scenes/logo_wave.h"
#include "scenes/scene.h"
#include "scenes/sphere.h"
#include "scenes/text_burst.h"
#include "show/program.h"
#include "show/sequencer.h"
#include "transitions/transition.h"

namespace study {

namespace {

constexpr uint32_t kSampleRate = 48000;

// The chip as the player leaves it: every register's last value. It makes
// no sound.
//
// It also follows the row being heard. The player's order and row name the
// row it will play next (it moves on as soon as it has played one), so the
// row heard is where it stood before the tick that moved it. The renderer
// has the chip render after every tick, before the next one.
class RegisterFile final : public Copl {
 public:
  RegisterFile() { currType = TYPE_OPL2; }
  void write(int reg, int val) override {
    regs[reg & 0xFF] = static_cast<uint8_t>(val);
    // Registers B0h to B8h hold the key-on bit (20h) of the nine channels; the test below 9 keeps
    // out BDh. Writes with the bit set are counted, not changes of it, so a rewrite while the key
    // is down counts again.
    if ((reg & 0xF0) == 0xB0 && (reg & 0x0F) < 9 && (val & 0x20)) ++key_ons[reg & 0x0F];
  }
  void init() override {}
  void update(short*, int) override {
    if (!player_) return;
    const std::array<int, 2> now = {static_cast<int>(player_->getorder()),
                                    static_cast<int>(player_->getrow())};
    // Say the player stands at order 0, row 0 before a tick and at row 1 after it: heard becomes
    // {0, 0}. A tick that plays no row leaves the position as it was, and heard with it.
    if (now != next_) {
      heard = next_;
      next_ = now;
    }
  }
  void Follow(CPlayer* player) {
    player_ = player;
    next_ = {static_cast<int>(player->getorder()), static_cast<int>(player->getrow())};
  }

  std::array<uint8_t, 256> regs{};
  std::array<uint32_t, 9> key_ons{};
  std::array<int, 2> heard = {-1, -1};  // order and row; none before the first

 private:
  CPlayer* player_ = nullptr;
  std::array<int, 2> next_{};
};

// Thrown from inside the flip listener to unwind the whole running show, which has no other way
// out in mid-play; Run catches both.
struct TRestart {};
struct TQuit {};

int KindOf(const TScene* s) {
  if (!s) return kNone;
  if (dynamic_cast<const TSphereScene*>(s)) return kSphere;
  if (dynamic_cast<const TLogoWaveScene*>(s)) return kLogo;
  if (dynamic_cast<const TTextBurstScene*>(s)) return kBurst;
  if (dynamic_cast<const TPageScene*>(s)) return kPageScene;
  return kPlain;
}

// An unchecked cast: it holds because RunOnce gives its machine a VirtualClock, and must be
// revisited if another clock is ever installed there.
pc::VirtualClock* Virtual(pc::Machine& m) { return static_cast<pc::VirtualClock*>(m.clock); }

// Narrowed to 32 bits, which at 1,193,182 counts a second hold just under an hour of show.
uint32_t ShowTime(uint64_t page, int fps) {
  return static_cast<uint32_t>(pc::PageCounts(page, fps));
}

}  // namespace

const char* KindName(int kind) {
  static const char* const kNames[] = {"none", "the title", "script page", "dot sphere",
                                       "dot logo", "text burst", "plasma dissolve",
                                       "ragged-edge wipe"};
  return kind >= 0 && kind <= kWipe ? kNames[kind] : "?";
}

// Names the nearest semitone, octave included. F-number 580 in block 4 is 580 x 49716 / 65536 =
// 440 Hz, MIDI note 69, so "A-4". Zero has no logarithm and yields dashes.
std::string ChipNoteName(int fnum, int block) {
  if (fnum <= 0) return "---";
  static const char* const kNames[] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                       "F#", "G-", "G#", "A-", "A#", "B-"};
  // The chip's frequency: F-number x 49716 Hz / 2^(20 - block).
  const double hz = fnum * 49716.0 / std::ldexp(1.0, 20 - block);
  const int midi = static_cast<int>(std::lround(69 + 12 * std::log2(hz / 440)));
  // Low F-numbers give negative note numbers (1 in block 0 is -89), hence floor instead of integer
  // division here, and the second modulo below that keeps the index in 0 to 11.
  const int octave = static_cast<int>(std::floor(midi / 12.0)) - 1;
  return kNames[(midi % 12 + 12) % 12] + std::to_string(octave);
}

// The music as the show's machine plays it, in step with the virtual clock:
// the player ticks as it would with its samples rendered; none are.
class Session::Music final : public pc::MusicPlayer {
 public:
  void Init() override {}
  void Start(const uint8_t* module) override {
    auto chip = std::make_unique<RegisterFile>();
    // The song takes ownership of the chip, so only this plain pointer is kept for reading it. A
    // refused module destroys the chip along with the failed load, and the pointer has to be
    // cleared.
    chip_ = chip.get();
    song_ = LoadHscSong(module, kMusicModuleBytes, kSampleRate, kUnityGainQ16, std::move(chip));
    if (!song_) chip_ = nullptr;
    else chip_->Follow(song_->Player.get());
    module_ = module;
    rendered_ = 0;
  }
  // Freezes the music where it stands: AdvanceTo does nothing from here on, but the song is kept
  // so that its position and registers can still be read.
  void Stop() override { stopped_ = true; }
  void Release() override {}

  // The show's clock has reached `counts` since start-up.
  void AdvanceTo(uint64_t counts) {
    if (!song_ || stopped_) return;
    // Worked out from the total each time, so rounding never adds up: 65,536 counts make 2,636
    // samples, 1,193,182 make 48,000.
    const uint64_t due = counts * kSampleRate / pc::kTimerHz;
    while (rendered_ < due) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(due - rendered_, kScratch));
      song_->Renderer->Render(scratch_.data(), n);
      rendered_ += n;
    }
  }

  const RegisterFile* Chip() const { return chip_; }
  CPlayer* Player() const { return song_ ? song_->Player.get() : nullptr; }
  bool Stopped() const { return stopped_; }
  uint64_t Ticks() const { return song_ ? song_->Renderer->Ticks() : 0; }
  // The order and row being heard, -1 before the first row; the pattern
  // that order plays.
  std::array<int, 2> Heard() const { return chip_ ? chip_->heard : std::array<int, 2>{-1, -1}; }
  // The order byte as stored in the module, or -1 before Start and for an order outside the list.
  int PatternOf(int order) const {
    return module_ && order >= 0 && order < kOrders ? module_[kOrderList + order] : -1;
  }

 private:
  static constexpr size_t kScratch = 4096;
  // An HSC module: 128 instruments of 12 bytes, then the order list.
  static constexpr int kOrderList = 128 * 12, kOrders = 51;
  std::unique_ptr<THscSong> song_;
  const uint8_t* module_ = nullptr;
  RegisterFile* chip_ = nullptr;
  uint64_t rendered_ = 0;
  bool stopped_ = false;
  // Render steps through this as interleaved stereo, two values a frame, so it must hold twice
  // kScratch even though the silent chip writes nothing into it.
  std::array<int16_t, 2 * kScratch> scratch_{};
};

Session::Session(const TOptions& options) : options_(options) {}
Session::~Session() = default;

// Plays the show through once without stopping and notes two numbers for each page, the scene and
// the incoming scene. Seed, memory size and page times are those RunOnce uses, so that page
// numbers mean the same in both.
int Session::Survey() {
  survey_.clear();
  pc::Machine m(options_.MemoryBytes ? options_.MemoryBytes : pc::MemoryBudget::kDefaultBytes);
  pc::VirtualClock clock;
  pc::SilentMusic silence;
  pc::NullConsole console;
  m.clock = &clock;
  m.music = &silence;
  m.console = &console;
  m.time_of_day = options_.Seed;
  uint64_t page = 0;
  m.vga.SetFlipListener([&] {
    survey_.push_back(static_cast<int8_t>(ShowProbe.Scene));
    survey_.push_back(static_cast<int8_t>(ShowProbe.Incoming));
    // The virtual clock moves only here; without this step the show would see time stand still.
    clock.Set(ShowTime(++page, options_.Fps));
  });
  pc::MachineScope scope(m);
  RunProgram();
  return Pages();
}

void Session::Run(int first, const TLandedFn& landed) {
  target_ = std::max(0, first);
  for (;;) {
    try {
      RunOnce(landed);
    } catch (const TRestart&) {
    } catch (const TQuit&) {
      // Unwinding has destroyed both objects, so the pointers are cleared and the readers below
      // return null. A restart needs no such step, since RunOnce sets them anew before the host is
      // called again.
      machine_ = nullptr;
      music_ = nullptr;
      return;
    }
  }
}

void Session::RunOnce(const TLandedFn& landed) {
  auto m = std::make_unique<pc::Machine>(
      options_.MemoryBytes ? options_.MemoryBytes : pc::MemoryBudget::kDefaultBytes);
  auto music = std::make_unique<Music>();
  pc::VirtualClock clock;
  pc::NullConsole console;
  m->clock = &clock;
  m->music = music.get();
  m->console = &console;
  m->time_of_day = options_.Seed;
  machine_ = m.get();
  music_ = music.get();
  std::vector<uint8_t> map_mask;
  bool map_mask_selected = false;
  m->vga.SetPortListener([&](uint16_t port, uint8_t value) {
    // Port 3C4h selects a VGA sequencer register and 3C5h writes it; register 2 is the map mask.
    // Only values written while it is selected are collected.
    if (port == 0x3C4) map_mask_selected = (value & 7) == 2;
    else if (port == 0x3C5 && map_mask_selected) map_mask.push_back(value);
  });
  // The number of the page the next flip shows. It is raised at the end of each flip, so after the
  // show it is one too high and is taken back by one.
  int page = 0;
  // The host's answer at `page`: true to run on, false to stay (the show
  // is over); restarts and quits are thrown.
  auto ask = [&](bool ended) {
    for (;;) {
      const int next = landed(page, ended);
      if (next < 0) throw TQuit{};
      // The show cannot run backwards: an earlier page becomes the target of a fresh run. The same
      // page asks the host again, and a later one lets the show go on until it gets there.
      if (next < page) {
        target_ = next;
        throw TRestart{};
      }
      if (next > page) {
        target_ = next;
        if (!ended) return;
      }
    }
  };
  m->vga.SetFlipListener([&] {
    // Done on skipped pages too, and before Land, so that the snapshot finds the music at this
    // page's time.
    music_->AdvanceTo(ShowTime(static_cast<uint64_t>(page), options_.Fps));
    if (page >= target_) {
      Land(page, false, map_mask);
      ask(false);
    }
    // Cleared after the landing, so the list holds the writes made for one page only.
    map_mask.clear();
    clock.Set(ShowTime(static_cast<uint64_t>(++page), options_.Fps));
  });
  {
    pc::MachineScope scope(*m);
    RunProgram();
  }
  // The screen is in text mode now; the last page stays the one studied
  // (what was read of it at its landing), until an earlier page is asked
  // for.
  m->vga.SetFlipListener(nullptr);
  m->vga.SetPortListener(nullptr);
  --page;
  info_.Ended = true;
  pc::MachineScope scope(*m);
  // Leaves only by an exception: once the show is over, a later page just asks again.
  ask(true);
}

void Session::Land(int page, bool ended, const std::vector<uint8_t>& map_mask) {
  const pc::Vga& vga = machine_->vga;
  TInfo& i = info_;
  // Start from defaults, because several fields below are set only when there is a scene, a
  // transition or a player.
  i = {};
  i.Page = page;
  i.Ended = ended;
  i.StartAddress = vga.StartAddress();
  i.MapMask = map_mask;
  const TShowProbe& p = ShowProbe;
  i.Scene = p.Scene;
  i.Elapsed = p.Elapsed;
  i.Duration = p.Current ? p.Current->Duration : 0;
  i.SceneKind = KindOf(p.Current);
  i.Incoming = p.Incoming;
  i.IncomingElapsed = p.IncomingElapsed;
  i.IncomingDuration = p.IncomingScene ? p.IncomingScene->Duration : 0;
  i.IncomingKind = KindOf(p.IncomingScene);
  if (const auto* d = dynamic_cast<const TPlasmaDissolve*>(p.Transition)) {
    i.Transition = kDissolve;
    i.TransitionLength = TPlasmaDissolve::kLength;
    i.DissolveLevel = d->Level;
  } else if (p.Transition) {
    i.Transition = kWipe;
    i.TransitionLength = TEdgeWipe::kLength;
  }
  i.TransitionElapsed = p.TransitionElapsed;
  i.Clock = Virtual(*machine_)->Read();
  i.PlasmaTop = PlasmaTop;
  i.LastPlasma = LastPlasma;
  i.Budget = machine_->memory.Limit();
  i.InUse = machine_->memory.InUse();
  i.Blocks = machine_->memory.Blocks();
  if (CPlayer* player = music_->Player()) {
    const std::array<int, 2> heard = music_->Heard();
    i.Order = heard[0];
    i.Row = heard[1];
    i.Pattern = music_->PatternOf(heard[0]);
    i.Speed = static_cast<int>(player->getspeed());
  }
  i.MusicTicks = music_->Ticks();
  i.MusicStopped = music_->Stopped() || !music_->Player();
  if (const RegisterFile* chip = music_->Chip()) {
    opl_ = chip->regs;
    key_ons_ = chip->key_ons;
  } else {
    opl_.fill(0);
    key_ons_.fill(0);
  }

  const TPalette6& dac = vga.Dac();
  pc::Vga::TWordTable colours;
  for (int k = 0; k < 256; ++k) {
    dac_[3 * k] = dac[k].R;
    dac_[3 * k + 1] = dac[k].G;
    dac_[3 * k + 2] = dac[k].B;
    // Red goes in the lowest byte, then green, blue and an opaque alpha. The table is built from
    // 6-bit DAC values, which dac_ keeps unwidened.
    colours[k] = 0xFF000000u | uint32_t{Widen6To8(dac[k].B)} << 16 |
                 uint32_t{Widen6To8(dac[k].G)} << 8 | Widen6To8(dac[k].R);
  }
  vga.ScanOutWords(rgba_.data(), colours);
  colours_ = colours;
  // Marks the colour numbers on screen. It has to be done now, as DecodedPage later reuses the
  // same buffer for other pages.
  used_.fill(0);
  vga.ScanOut(decoded_.data());
  for (uint8_t v : decoded_) used_[v] = 1;

  blocks_.clear();
  for (const auto& [block, bytes] : machine_->memory.LiveBlocks()) {
    int kind = kOtherBlock, index = 0;
    if (block == ShownFrame) kind = kShownBlock;
    else if (block == IncomingFrame) kind = kIncomingBlock;
    else if (block == MaskFrame) kind = kMaskBlock;
    else if (block == p.Current) kind = kCurrentBlock, index = KindOf(p.Current);
    else if (block == p.IncomingScene) kind = kIncomingSceneBlock, index = KindOf(p.IncomingScene);
    else if (block == p.Transition) kind = kTransitionBlock, index = i.Transition;
    // The pool is searched only if no earlier test matched; PlasmaTop is the last slot in use, so
    // it is included.
    for (int k = 0; k <= PlasmaTop && kind == kOtherBlock; ++k)
      if (block == PlasmaPool[k]) kind = kPlasmaBlock, index = k;
    blocks_.push_back({reinterpret_cast<uintptr_t>(block), bytes, kind, index});
  }
  // Blocks equal in both kind and index come in no fixed order.
  std::sort(blocks_.begin(), blocks_.end(), [](const TBlock& a, const TBlock& b) {
    return a.Kind != b.Kind ? a.Kind < b.Kind : a.Index < b.Index;
  });
}

const uint8_t* Session::Plane(int p) const { return machine_ ? machine_->vga.Plane(p) : nullptr; }

// The result lies in a shared buffer, overwritten by the next call and by the next landing.
const uint8_t* Session::DecodedPage(uint16_t start) {
  if (!machine_) return nullptr;
  pc::DecodePage(machine_->vga, start, decoded_.data());
  return decoded_.data();
}

// 0 to 2 are the shown, incoming and mask frames; from 3 on come the plasma pool's slots, so 5 is
// slot 2. Null if there is no such frame.
const uint8_t* Session::Frame(int which) const {
  if (!machine_) return nullptr;
  const ::Frame* f = which == 0   ? ShownFrame
                     : which == 1 ? IncomingFrame
                     : which == 2 ? MaskFrame
                     : which >= 3 && which - 3 <= PlasmaTop ? PlasmaPool[which - 3]
                                                            : nullptr;
  return f ? f->Data() : nullptr;
}

// Null has two meanings, told apart by the size: zero when there is no such picture, the real size
// when it is unchanged since it was last drawn. The pixels stay valid until the next picture is
// drawn.
const uint32_t* Session::Image(int which, int& width, int& height, bool only_if_changed) {
  width = height = 0;
  if (!machine_ || which < 0 || which >= kImages) return nullptr;
  // What the picture is made of: its bytes (the planes, a decoded page or a
  // frame) and the DAC.
  const uint8_t* bytes = nullptr;
  size_t count = 0;
  std::array<const uint8_t*, 4> planes{};
  if (which == kPlanesImage) {
    width = 320;
    height = 820;
    for (int p = 0; p < 4; ++p) planes[p] = machine_->vga.Plane(p);
  } else if (which < kFrameImage) {
    // One start address per page image, so there must be exactly three image numbers from
    // kPageImage up to kFrameImage.
    static constexpr uint16_t kStarts[] = {0x0000, 0x5000, 0xA000};
    bytes = DecodedPage(kStarts[which - kPageImage]);
    count = 320 * 240;
    width = 320;
    height = 240;
  } else {
    bytes = Frame(which - kFrameImage);
    if (!bytes) return nullptr;
    count = kFrameBytes;
    width = 256;
    height = 240;
  }
  // The DAC is hashed first and seeds the rest: a palette change alters the picture even if no
  // byte of it does.
  uint64_t h = Fnv1a64(dac_.data(), dac_.size());
  if (bytes) h = Fnv1a64(bytes, count, h);
  else
    for (const uint8_t* plane : planes) h = Fnv1a64(plane, 65536, h);
  if (only_if_changed && image_hashes_[which] == h) return nullptr;
  image_hashes_[which] = h;

  if (which == kPlanesImage) {
    // The four planes stand side by side, 80 bytes wide each. 65,536 / 80 is 819.2, hence 820
    // rows, the last one mostly filled with colour 0. Address 1000 of plane 2 lands at column 200,
    // row 12.
    image_.assign(320 * 820, colours_[0]);
    for (int p = 0; p < 4; ++p)
      for (int a = 0; a < 65536; ++a) image_[(a / 80) * 320 + p * 80 + a % 80] = colours_[planes[p][a]];
    return image_.data();
  }
  const bool mask = which == kFrameImage + 2;
  image_.resize(count);
  // In the mask frame a byte with bit 7 set, such as 85h, is drawn white; in other pictures it is
  // an ordinary colour number.
  for (size_t k = 0; k < count; ++k)
    image_[k] = mask && (bytes[k] & 0x80) ? 0xFFFFFFFFu : colours_[bytes[k]];
  return image_.data();
}

std::string Session::Hash() const {
  if (!machine_) return "";
  // Scanned out afresh, because decoded_ may hold another page by now.
  std::array<uint8_t, 320 * 240> indices;
  machine_->vga.ScanOut(indices.data());
  std::array<uint8_t, 768> rgb8;
  for (int k = 0; k < 768; ++k) rgb8[k] = Widen6To8(dac_[k]);
  char text[17];
  std::snprintf(text, sizeof text, "%016llx",
                static_cast<unsigned long long>(
                    PageHash(indices.data(), indices.size(), rgb8.data())));
  return text;
}

}  // namespace study
