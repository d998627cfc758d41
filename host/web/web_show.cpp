// The show in a web page. The page's script calls nv_run; the show runs on
// the browser's main thread and gives it back at every page flip (through
// Asyncify), so that the browser draws and takes keys between pages. The
// music plays apart, in the page's sound worklet.
//
// Two clocks: the browser's monotonic clock, with one page per display
// refresh, or the virtual clock of the headless capture, moved 1/fps of a
// second at every page, with the same keystrokes at the same show times, so
// that the pages can be compared with the capture's one for one.

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "assets/assets.h"
#include "display/palette.h"
#include "host/fm/music_gain.h"
#include "host/web/page_hash.h"
#include "host/web/text_screen.h"
#include "pc/machine.h"
#include "show/program.h"

// What the page's script does for the show.
EM_JS(void, nv_present, (const uint8_t* rgba, int width, int height), {
  Module.host.present(new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4), width,
                      height);
});
#ifndef NULVANE_WEB_SYNCHRONOUS
EM_ASYNC_JS(void, nv_next_refresh, (), { await Module.host.nextRefresh(); });
EM_ASYNC_JS(void, nv_yield, (), { await Module.host.yieldNow(); });
EM_ASYNC_JS(void, nv_hold, (int page), { await Module.host.hold(page); });
constexpr int kSynchronous = 0;
#else
// A build that never gives the thread back, for measuring what yielding
// costs: the whole show runs in one call.
void nv_next_refresh() {}
void nv_yield() {}
void nv_hold(int) {}
constexpr int kSynchronous = 1;
#endif
EM_JS(int, nv_take_key, (), { return Module.host.takeKey(); });
EM_JS(void, nv_page_hash, (uint32_t high, uint32_t low), { Module.host.pageHash(high, low); });
EM_JS(void, nv_music_start, (const uint8_t* module, int size, int gain_q16), {
  Module.host.musicStart(HEAPU8.slice(module, module + size), gain_q16);
});
EM_JS(void, nv_music_stop, (), { Module.host.musicStop(); });
EM_JS(void, nv_console, (const uint8_t* text, int size), {
  Module.host.console(HEAPU8.slice(text, text + size));
});
EM_JS(double, nv_wall_ms, (), { return performance.now(); });
EM_JS(double, nv_show_clock_ms, (), { return Module.host.showClockMs(); });

namespace {

constexpr int kWidth = pc::Vga::kScreenWidth;
constexpr int kHeight = pc::Vga::kScreenHeight;

// The music goes to the page's sound worklet; the show only starts and
// stops it.
class WorkletMusic final : public pc::MusicPlayer {
 public:
  void Init() override {}
  void Start(const uint8_t* module) override {
    nv_music_start(module, static_cast<int>(kMusicModuleBytes), kMusicGainQ16);
  }
  void Stop() override { nv_music_stop(); }
  void Release() override {}
};

class PageConsole final : public pc::Console {
 public:
  void Write(std::string_view text) override {
    nv_console(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
  }
};

// The browser's monotonic clock as the page keeps it for the show: stopped
// while the page is hidden, so that a scene's time does not run on while
// nobody sees it (and the music, suspended with it, does not either).
class PageClock final : public pc::Clock {
 public:
  uint32_t Read() override {
    const auto ns = static_cast<int64_t>(nv_show_clock_ms() * 1e6);
    return pc::MonotonicClock::CountsFor(std::chrono::nanoseconds(ns));
  }
};

// The displayed page in the DAC's colours, four bytes a pixel.
class Picture {
 public:
  // A canvas's pixels are R, G, B, A bytes: on wasm's little-endian words,
  // 0xAABBGGRR.
  void Take(const pc::Vga& vga) {
    const TPalette6& dac = vga.Dac();
    for (int i = 0; i < 256; ++i)
      colours_[i] = 0xFF000000u | uint32_t{Widen6To8(dac[i].B)} << 16 |
                    uint32_t{Widen6To8(dac[i].G)} << 8 | Widen6To8(dac[i].R);
    vga.ScanOutWords(rgba_.data(), colours_);
  }
  void Present() const {
    nv_present(reinterpret_cast<const uint8_t*>(rgba_.data()), kWidth, kHeight);
  }

 private:
  pc::Vga::TWordTable colours_{};
  std::array<uint32_t, kWidth * kHeight> rgba_{};
};

uint64_t VgaPageHash(const pc::Vga& vga) {
  static std::array<uint8_t, kWidth * kHeight> indices;
  vga.ScanOut(indices.data());
  std::array<uint8_t, 768> rgb8;
  const TPalette6& dac = vga.Dac();
  for (int i = 0; i < 256; ++i) {
    rgb8[3 * i] = Widen6To8(dac[i].R);
    rgb8[3 * i + 1] = Widen6To8(dac[i].G);
    rgb8[3 * i + 2] = Widen6To8(dac[i].B);
  }
  return PageHash(indices.data(), indices.size(), rgb8.data());
}

struct TRunOptions {
  bool VirtualClock = false;
  int Fps = 60;
  bool HasSeed = false;
  uint32_t Seed = 0;
  size_t MemoryBytes = 0;
  bool Hashes = false;
  std::vector<uint32_t> HoldPages;  // sorted
  std::vector<uint32_t> KeysDue;    // show times in timer counts, sorted
};

TRunOptions pending;

int Run(const TRunOptions& o) {
  auto machine = std::make_unique<pc::Machine>(o.MemoryBytes ? o.MemoryBytes
                                                             : pc::MemoryBudget::kDefaultBytes);
  PageClock wall_clock;
  pc::VirtualClock virtual_clock;
  WorkletMusic music;
  PageConsole console;
  machine->clock = o.VirtualClock ? static_cast<pc::Clock*>(&virtual_clock) : &wall_clock;
  machine->music = &music;
  machine->console = &console;
  machine->time_of_day = o.HasSeed ? o.Seed : pc::TimeOfDayTicks();

  auto picture = std::make_unique<Picture>();
  uint64_t pages = 0;
  size_t next_key = 0, next_hold = 0;
  double last_yield = nv_wall_ms();

  auto deliver_due_keys = [&] {
    const uint32_t show_time = virtual_clock.Read();
    while (next_key < o.KeysDue.size() && o.KeysDue[next_key] <= show_time) {
      machine->keyboard.Press(0x39, ' ');
      ++next_key;
    }
  };
  machine->service_interrupts = [&] {
    for (int key; (key = nv_take_key()) >= 0;)
      machine->keyboard.Press(static_cast<uint8_t>(key >> 8), static_cast<uint8_t>(key));
  };
  machine->vga.SetFlipListener([&] {
    const pc::Vga& vga = machine->vga;
    if (!o.VirtualClock) {
      picture->Take(vga);
      picture->Present();
      nv_next_refresh();
      return;
    }
    if (o.Hashes) {
      const uint64_t h = VgaPageHash(vga);
      nv_page_hash(static_cast<uint32_t>(h >> 32), static_cast<uint32_t>(h));
    }
    const bool hold = next_hold < o.HoldPages.size() && o.HoldPages[next_hold] == pages;
    const double now = nv_wall_ms();
    // The virtual clock runs as fast as the pages are made; the browser
    // gets the thread back (and the latest page) a few times a second.
    if (hold || now - last_yield >= 100) {
      picture->Take(vga);
      picture->Present();
      if (hold) {
        ++next_hold;
        nv_hold(static_cast<int>(pages));
      } else {
        nv_yield();
      }
      last_yield = nv_wall_ms();
    }
    ++pages;
    const uint64_t t = pc::PageCounts(pages, o.Fps);
    virtual_clock.Set(static_cast<uint32_t>(t));
    deliver_due_keys();
  });

  pc::MachineScope scope(*machine);
  if (o.VirtualClock) deliver_due_keys();
  const int status = RunProgram();
  picture->Take(machine->vga);
  picture->Present();
  return status;
}

}  // namespace

extern "C" {

// Options for the next run, set by the page's script before nv_run, which
// has checked them against the same limits as nulvane-capture's options;
// nv_options and nv_add_key return 0, and take nothing, for a value outside
// them.
EMSCRIPTEN_KEEPALIVE int nv_options(int virtual_clock, int fps, int has_seed, uint32_t seed,
                                    uint32_t memory_kb, int hashes) {
  pending = {};
  if (fps < 1 || fps > 1000 || memory_kb > 1024 * 1024) return 0;
  pending.VirtualClock = virtual_clock != 0;
  pending.Fps = fps;
  pending.HasSeed = has_seed != 0;
  pending.Seed = seed;
  // 0 for the machine's default.
  pending.MemoryBytes = size_t{memory_kb} * 1024;
  pending.Hashes = hashes != 0;
  return 1;
}
EMSCRIPTEN_KEEPALIVE void nv_add_hold(uint32_t page) {
  auto& h = pending.HoldPages;
  h.insert(std::upper_bound(h.begin(), h.end(), page), page);
}
// Up to the latest show time the 32-bit timer counts.
EMSCRIPTEN_KEEPALIVE int nv_add_key(double seconds) {
  if (!(seconds >= 0 && seconds * pc::kTimerHz <= 4294967295.0)) return 0;
  auto& k = pending.KeysDue;
  const auto t = static_cast<uint32_t>(std::llround(seconds * pc::kTimerHz));
  k.insert(std::upper_bound(k.begin(), k.end(), t), t);
  return 1;
}

// 1 when nv_run returns only at the end of the show, without yielding.
EMSCRIPTEN_KEEPALIVE int nv_synchronous() { return kSynchronous; }

// Runs the program once; returns its exit status.
EMSCRIPTEN_KEEPALIVE int nv_run() { return Run(pending); }

// The start screen and the text screen, drawn with the show's font into a
// buffer of the page's; returns it (width and height through nv_screen_size).
EMSCRIPTEN_KEEPALIVE const uint8_t* nv_start_screen() { return DrawStartScreen(); }
EMSCRIPTEN_KEEPALIVE const uint8_t* nv_text_screen(const uint8_t* text, int size, int column,
                                                  int row) {
  return DrawTextScreen(std::string_view(reinterpret_cast<const char*>(text),
                                         static_cast<size_t>(size)),
                        column, row);
}
EMSCRIPTEN_KEEPALIVE void* nv_alloc(int size) { return std::malloc(static_cast<size_t>(size)); }
EMSCRIPTEN_KEEPALIVE void nv_free(void* p) { std::free(p); }

}  // extern "C"
