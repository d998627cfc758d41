// The show in the page's study mode: the same show on the virtual clock,
// stopped at any page with everything the panels read about that page.
//
// A page is reached by running the show from its start to that page as fast
// as it goes, presenting nothing on the way (a whole show takes a small
// fraction of a second), so that page N is the page the capture writes as
// its frame N whatever was sought or stepped before. Once at its page the
// show gives the thread back (Asyncify) until the page's script names the
// next page to go to: a later one runs on from there, an earlier one starts
// the show again.
//
// The music panel reads the player and the chip registers of a silent copy
// of the music ticked at the show's own times; the sound itself is the
// study worklet's (study_fm_worklet.cpp).

#include <emscripten.h>

#include <adplug/opl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "assets/assets.h"
#include "display/palette.h"
#include "gen/plasma.h"
#include "host/fm/fm.h"
#include "host/fm/music_gain.h"
#include "host/web/page_hash.h"
#include "pc/machine.h"
#include "scenes/logo_wave.h"
#include "scenes/scene.h"
#include "scenes/sphere.h"
#include "scenes/text_burst.h"
#include "show/program.h"
#include "show/sequencer.h"
#include "transitions/transition.h"

// The page's study script: the page to go to next, once this one is shown.
EM_ASYNC_JS(int, nv_study_landed, (int page, int ended), {
  return await Module.study.landed(page, ended);
});

namespace {

constexpr int kWidth = pc::Vga::kScreenWidth;
constexpr int kHeight = pc::Vga::kScreenHeight;
constexpr uint32_t kSampleRate = 48000;

// The chip as the player leaves it: every register's last value. It makes
// no sound.
class RegisterFile final : public Copl {
 public:
  RegisterFile() { currType = TYPE_OPL2; }
  void write(int reg, int val) override {
    regs[reg & 0xFF] = static_cast<uint8_t>(val);
    if ((reg & 0xF0) == 0xB0 && (reg & 0x0F) < 9 && (val & 0x20)) ++key_ons[reg & 0x0F];
  }
  void init() override {}
  void update(short*, int) override {}

  std::array<uint8_t, 256> regs{};
  std::array<uint32_t, 9> key_ons{};
};

// The music as the show's machine plays it, in step with the virtual clock:
// the player ticks as it would with its samples rendered, none are.
class StudyMusic final : public pc::MusicPlayer {
 public:
  void Init() override {}
  void Start(const uint8_t* module) override {
    auto chip = std::make_unique<RegisterFile>();
    chip_ = chip.get();
    song_ = LoadHscSong(module, kMusicModuleBytes, kSampleRate, kUnityGainQ16, std::move(chip));
    if (!song_) chip_ = nullptr;
    rendered_ = 0;
  }
  void Stop() override { stopped_ = true; }
  void Release() override {}

  // The show's clock has reached `counts` since start-up.
  void AdvanceTo(uint64_t counts) {
    if (!song_ || stopped_) return;
    const uint64_t due = counts * kSampleRate / pc::kTimerHz;
    while (rendered_ < due) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(due - rendered_, kScratch));
      song_->Renderer->Render(scratch_.data(), n);
      rendered_ += n;
    }
  }

  const RegisterFile* Chip() const { return chip_; }
  const CPlayer* Player() const { return song_ ? song_->Player.get() : nullptr; }
  bool Stopped() const { return stopped_; }
  uint64_t Ticks() const { return song_ ? song_->Renderer->Ticks() : 0; }

 private:
  static constexpr size_t kScratch = 4096;
  std::unique_ptr<THscSong> song_;
  RegisterFile* chip_ = nullptr;
  uint64_t rendered_ = 0;
  bool stopped_ = false;
  std::array<int16_t, 2 * kScratch> scratch_{};
};

struct TRestart {};

// The closing lines: the study stays on the show's last page.
class NoConsole final : public pc::Console {
 public:
  void Write(std::string_view) override {}
};

struct TOptions {
  int Fps = 60;
  uint32_t Seed = 0;
  size_t MemoryBytes = 0;
};
TOptions options;

// What the panels read, as of the page last landed on. The numbers are one
// array of 32-bit words, in the order of TInfo (the page's script reads them
// by these offsets).
enum TInfo {
  kPage, kEnded, kStartAddress, kMapMaskCount, kMapMask0,  // 4 slots
  kScene = kMapMask0 + 8, kElapsed, kDuration, kIncoming, kIncomingElapsed, kIncomingDuration,
  kTransition, kTransitionElapsed, kTransitionLength, kDissolveLevel, kClock,
  kPlasmaTop, kLastPlasma, kBudget, kInUse, kBlocks,
  kOrder, kRow, kPattern, kSpeed, kMusicTicks, kMusicStopped, kSceneKind, kIncomingKind,
  kInfoWords
};

struct TLanded {
  std::array<int32_t, kInfoWords> Info{};
  std::array<uint32_t, kWidth * kHeight> Rgba{};
  std::array<uint8_t, 768> Dac{};
  std::array<uint8_t, 256> Opl{};
  std::array<uint32_t, 9> KeyOns{};
  // Live blocks: address, size, what it is (TBlockKind), index.
  std::vector<int32_t> Blocks;
  std::array<uint8_t, kWidth * kHeight> Decoded{};
};
TLanded* landed = nullptr;
pc::Machine* machine = nullptr;
StudyMusic* music = nullptr;

enum TKind { kNone, kPlain, kPageScene, kSphere, kLogo, kBurst, kDissolve, kWipe };
int KindOf(const TScene* s) {
  if (!s) return kNone;
  if (dynamic_cast<const TSphereScene*>(s)) return kSphere;
  if (dynamic_cast<const TLogoWaveScene*>(s)) return kLogo;
  if (dynamic_cast<const TTextBurstScene*>(s)) return kBurst;
  if (dynamic_cast<const TPageScene*>(s)) return kPageScene;
  return kPlain;
}

enum TBlockKind { kShownBlock = 1, kIncomingBlock, kMaskBlock, kPlasmaBlock, kCurrentBlock,
                  kIncomingSceneBlock, kTransitionBlock, kOtherBlock };

void Land(int page, bool ended, const std::vector<uint8_t>& map_mask) {
  TLanded& l = *landed;
  const pc::Vga& vga = machine->vga;
  auto& info = l.Info;
  info.fill(0);
  info[kPage] = page;
  info[kEnded] = ended;
  info[kStartAddress] = vga.StartAddress();
  info[kMapMaskCount] = static_cast<int32_t>(std::min<size_t>(map_mask.size(), 8));
  for (size_t i = 0; i < map_mask.size() && i < 8; ++i) info[kMapMask0 + i] = map_mask[i];
  const TShowProbe& p = ShowProbe;
  info[kScene] = p.Scene;
  info[kElapsed] = p.Elapsed;
  info[kDuration] = p.Current ? p.Current->Duration : 0;
  info[kSceneKind] = KindOf(p.Current);
  info[kIncoming] = p.Incoming;
  info[kIncomingElapsed] = p.IncomingElapsed;
  info[kIncomingDuration] = p.IncomingScene ? p.IncomingScene->Duration : 0;
  info[kIncomingKind] = KindOf(p.IncomingScene);
  if (const auto* d = dynamic_cast<const TPlasmaDissolve*>(p.Transition)) {
    info[kTransition] = kDissolve;
    info[kTransitionLength] = TPlasmaDissolve::kLength;
    info[kDissolveLevel] = d->Level;
  } else if (p.Transition) {
    info[kTransition] = kWipe;
    info[kTransitionLength] = TEdgeWipe::kLength;
  }
  info[kTransitionElapsed] = p.TransitionElapsed;
  info[kClock] = static_cast<int32_t>(machine->clock->Read());
  info[kPlasmaTop] = PlasmaTop;
  info[kLastPlasma] = LastPlasma;
  info[kBudget] = static_cast<int32_t>(machine->memory.Limit());
  info[kInUse] = static_cast<int32_t>(machine->memory.InUse());
  info[kBlocks] = static_cast<int32_t>(machine->memory.Blocks());
  if (const CPlayer* player = music->Player()) {
    auto* pl = const_cast<CPlayer*>(player);  // AdPlug's getters are not const
    info[kOrder] = static_cast<int32_t>(pl->getorder());
    info[kRow] = static_cast<int32_t>(pl->getrow());
    info[kPattern] = static_cast<int32_t>(pl->getpattern());
    info[kSpeed] = static_cast<int32_t>(pl->getspeed());
  } else {
    info[kOrder] = info[kRow] = info[kPattern] = -1;
  }
  info[kMusicTicks] = static_cast<int32_t>(music->Ticks());
  info[kMusicStopped] = music->Stopped() || !music->Player();
  if (const RegisterFile* chip = music->Chip()) {
    l.Opl = chip->regs;
    l.KeyOns = chip->key_ons;
  } else {
    l.Opl.fill(0);
    l.KeyOns.fill(0);
  }

  const TPalette6& dac = vga.Dac();
  pc::Vga::TWordTable colours;
  for (int i = 0; i < 256; ++i) {
    l.Dac[3 * i] = dac[i].R;
    l.Dac[3 * i + 1] = dac[i].G;
    l.Dac[3 * i + 2] = dac[i].B;
    colours[i] = 0xFF000000u | uint32_t{Widen6To8(dac[i].B)} << 16 |
                 uint32_t{Widen6To8(dac[i].G)} << 8 | Widen6To8(dac[i].R);
  }
  vga.ScanOutWords(l.Rgba.data(), colours);

  l.Blocks.clear();
  for (const auto& [block, bytes] : machine->memory.LiveBlocks()) {
    int kind = kOtherBlock, index = 0;
    if (block == ShownFrame) kind = kShownBlock;
    else if (block == IncomingFrame) kind = kIncomingBlock;
    else if (block == MaskFrame) kind = kMaskBlock;
    else if (block == p.Current) kind = kCurrentBlock, index = KindOf(p.Current);
    else if (block == p.IncomingScene) kind = kIncomingSceneBlock, index = KindOf(p.IncomingScene);
    else if (block == p.Transition) kind = kTransitionBlock, index = info[kTransition];
    for (int i = 0; i <= PlasmaTop && kind == kOtherBlock; ++i)
      if (block == PlasmaPool[i]) kind = kPlasmaBlock, index = i;
    l.Blocks.insert(l.Blocks.end(), {static_cast<int32_t>(reinterpret_cast<uintptr_t>(block)),
                                     static_cast<int32_t>(bytes), kind, index});
  }
}

// One run of the show from its start, landing on every page from `target`
// on. Returns normally at the show's end; throws TRestart for an earlier
// page.
int target = 0;

void RunOnce() {
  auto m = std::make_unique<pc::Machine>(options.MemoryBytes ? options.MemoryBytes
                                                             : pc::MemoryBudget::kDefaultBytes);
  auto sound = std::make_unique<StudyMusic>();
  pc::VirtualClock clock;
  NoConsole console;
  m->clock = &clock;
  m->music = sound.get();
  m->console = &console;
  m->time_of_day = options.Seed;
  machine = m.get();
  music = sound.get();
  std::vector<uint8_t> map_mask;
  int page = 0;
  bool seq_index_map_mask = false;
  m->vga.SetPortListener([&](uint16_t port, uint8_t value) {
    if (port == 0x3C4) seq_index_map_mask = (value & 7) == 2;
    else if (port == 0x3C5 && seq_index_map_mask) map_mask.push_back(value);
  });
  auto wait_at = [&](bool ended) {
    for (;;) {
      Land(page, ended, map_mask);
      const int next = nv_study_landed(page, ended);
      if (next < page) {
        target = next;
        throw TRestart{};
      }
      if (next > page) {
        target = next;
        return;
      }
    }
  };
  m->vga.SetFlipListener([&] {
    music->AdvanceTo(static_cast<uint64_t>(page) * pc::kTimerHz / static_cast<uint64_t>(options.Fps));
    if (page >= target) wait_at(false);
    map_mask.clear();
    ++page;
    clock.Set(static_cast<uint32_t>(static_cast<uint64_t>(page) * pc::kTimerHz /
                                    static_cast<uint64_t>(options.Fps)));
  });
  {
    pc::MachineScope scope(*m);
    RunProgram();
  }
  // After the last page the screen is in text mode; the last page stays the
  // one to study. `page` is one past it.
  --page;
  if (target > page) target = page;
  // The show is over: land on its last page for as long as it is studied
  // from there; an earlier page starts it again.
  m->vga.SetFlipListener(nullptr);
  m->vga.SetPortListener(nullptr);
  pc::MachineScope scope(*m);
  for (;;) {
    const int next = nv_study_landed(page, 1);
    if (next < page) {
      target = next;
      break;
    }
  }
  machine = nullptr;
  music = nullptr;
}

// The survey's record: for every page, the current scene and the incoming
// one (-1 for none).
std::vector<int8_t> survey;

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE int nv_study_options(int fps, uint32_t seed, uint32_t memory_kb) {
  if (fps < 1 || fps > 1000 || memory_kb > 1024 * 1024) return 0;
  options = {fps, seed, size_t{memory_kb} * 1024};
  if (!landed) landed = new TLanded;
  return 1;
}

// The whole show once, without stopping: which scene each page shows, for
// the timeline. Returns the number of pages; nv_study_survey_scenes gives
// two bytes a page (current, incoming).
EMSCRIPTEN_KEEPALIVE int nv_study_survey() {
  survey.clear();
  pc::Machine m(options.MemoryBytes ? options.MemoryBytes : pc::MemoryBudget::kDefaultBytes);
  pc::VirtualClock clock;
  pc::SilentMusic silence;
  NoConsole console;
  m.clock = &clock;
  m.music = &silence;
  m.console = &console;
  m.time_of_day = options.Seed;
  uint64_t page = 0;
  m.vga.SetFlipListener([&] {
    survey.push_back(static_cast<int8_t>(ShowProbe.Scene));
    survey.push_back(static_cast<int8_t>(ShowProbe.Incoming));
    ++page;
    clock.Set(static_cast<uint32_t>(page * pc::kTimerHz / static_cast<uint64_t>(options.Fps)));
  });
  pc::MachineScope scope(m);
  RunProgram();
  return static_cast<int>(page);
}
EMSCRIPTEN_KEEPALIVE const int8_t* nv_study_survey_scenes() { return survey.data(); }

// Runs the show for as long as the page studies it, landing first on page
// `first`.
EMSCRIPTEN_KEEPALIVE void nv_study_run(int first) {
  target = first;
  for (;;) {
    try {
      RunOnce();
    } catch (const TRestart&) {
    }
  }
}

// What the panels read about the page landed on; valid until the next
// landing.
EMSCRIPTEN_KEEPALIVE const int32_t* nv_study_info() { return landed->Info.data(); }
EMSCRIPTEN_KEEPALIVE const uint32_t* nv_study_picture() { return landed->Rgba.data(); }
EMSCRIPTEN_KEEPALIVE const uint8_t* nv_study_dac() { return landed->Dac.data(); }
EMSCRIPTEN_KEEPALIVE const uint8_t* nv_study_opl() { return landed->Opl.data(); }
EMSCRIPTEN_KEEPALIVE const uint32_t* nv_study_key_ons() { return landed->KeyOns.data(); }
EMSCRIPTEN_KEEPALIVE const int32_t* nv_study_blocks() { return landed->Blocks.data(); }
EMSCRIPTEN_KEEPALIVE int nv_study_block_count() {
  return static_cast<int>(landed->Blocks.size() / 4);
}
EMSCRIPTEN_KEEPALIVE const uint8_t* nv_study_plane(int p) {
  return machine ? machine->vga.Plane(p) : nullptr;
}
// The video page at `start` decoded as the VGA would show it.
EMSCRIPTEN_KEEPALIVE const uint8_t* nv_study_page(int start) {
  if (!machine) return nullptr;
  pc::DecodePage(machine->vga, static_cast<uint16_t>(start), landed->Decoded.data());
  return landed->Decoded.data();
}
// 0 ShownFrame, 1 IncomingFrame, 2 MaskFrame; 3 + i pool plasma i.
EMSCRIPTEN_KEEPALIVE const uint8_t* nv_study_frame(int which) {
  const Frame* f = which == 0 ? ShownFrame : which == 1 ? IncomingFrame : which == 2 ? MaskFrame
                   : which - 3 <= PlasmaTop && which >= 3 ? PlasmaPool[which - 3] : nullptr;
  return f ? f->Data() : nullptr;
}
// The scene table: entry n's Op and Transition at 2(n-1), 2(n-1)+1.
EMSCRIPTEN_KEEPALIVE const uint8_t* nv_study_scene_table() {
  static uint8_t table[2 * kSceneCount];
  for (int i = 0; i < kSceneCount; ++i) {
    table[2 * i] = SceneTable[i].Op;
    table[2 * i + 1] = SceneTable[i].Transition;
  }
  return table;
}
// Entry n's text (code page 866), or null.
EMSCRIPTEN_KEEPALIVE const char* nv_study_scene_text(int n) {
  return n >= 1 && n <= kSceneCount ? SceneTable[n - 1].Text : nullptr;
}
// The hash of the page on screen, as the normal page's hashes=1 keeps it.
EMSCRIPTEN_KEEPALIVE const char* nv_study_hash() {
  static char text[17];
  static std::array<uint8_t, kWidth * kHeight> indices;
  if (!machine) return "";
  machine->vga.ScanOut(indices.data());
  std::array<uint8_t, 768> rgb8;
  for (int i = 0; i < 768; ++i) rgb8[i] = Widen6To8(landed->Dac[i]);
  std::snprintf(text, sizeof text, "%016llx",
                static_cast<unsigned long long>(PageHash(indices.data(), indices.size(), rgb8.data())));
  return text;
}
EMSCRIPTEN_KEEPALIVE const uint8_t* nv_study_module() { return MusicModule; }
EMSCRIPTEN_KEEPALIVE int nv_study_module_size() { return static_cast<int>(kMusicModuleBytes); }
EMSCRIPTEN_KEEPALIVE int nv_study_gain() { return kMusicGainQ16; }

}  // extern "C"
