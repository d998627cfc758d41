// NVTEST.EXE: the DOS program on the capture's virtual clock, for the tests
// against the software PC. In place of the PIT and the keyboard: a clock
// that moves 1/fps of a second at every page put on screen, from 0, and no
// keys. LIST.TXT gives the seed, the pages a second and, on the same line,
// 1 if the pages are to wait for the display as the real program's do (for
// a recording of the display; otherwise they go out as fast as they are
// made), then on the next lines the page numbers to
// dump; each listed page is read back from the VGA as it goes on screen and
// written to Pnnnnn.BIN: the CRTC start address (2 bytes, high first), the
// DAC (768 bytes) and the four planes' 19,200 addresses from that start.
// At the end RESULT.TXT says how many pages were shown, the plasmas made,
// whether the FM chip was found, whether interrupt 8 is the BIOS's again,
// whether DOS's chain of memory blocks is whole, how much of each stack
// was never reached and how often lost 4 GB limits were restored.

#include "dos/music.h"
#include "dos/real_mode.h"
#include "dos/tests/text.h"
#include "gen/plasma.h"
#include "platform/platform.h"
#include "platform/timing.h"
#include "show/sequencer.h"

// How often start-up's watch on interrupts 0Ch and 0Dh gave the 4 GB
// limits back (start.S).
extern "C" uint16_t guard_restores;

namespace {

constexpr uint32_t kTimerHz = 1193182;
constexpr int kMaxPages = 400;

uint32_t seed = 0, fps = 60, step = 0, step_rest = 0, rest = 0;
uint32_t now = 0, pages = 0;
uint32_t dump_list[kMaxPages];
int dump_count = 0, next_dump = 0;
uint32_t bios_timer = 0;
bool listed = false;
bool wait_for_retrace = false;
uint32_t largest_program = 0;

struct TStartFree {
  TStartFree() {
    largest_program = dos::LargestProgramAtStart(static_cast<uint32_t>(platform::LargestFree()));
  }
} start_free;

// How much of a stack was never reached: DOS loads it as zeros from the
// file, and a push leaves something else behind (zeros pushed at the very
// deepest point would be counted as spare: a few bytes at most).
uint32_t StackSpare(const uint8_t* bottom, const uint8_t* top) {
  const uint8_t* p = bottom;
  while (p != top && *p == 0) ++p;
  return static_cast<uint32_t>(p - bottom);
}

// DOS's chain of memory blocks, from the first (the word before the list
// that service 52h points at) to the last: whole if every header says 'M'
// (more follow) or 'Z' (the last) and each block's size leads to the next
// header inside the first megabyte. A block written past its end breaks it.
bool MemoryChainWhole() {
  dos::TRegisters r;
  r.Eax = 0x5200;
  r = dos::Call(0x21, r);
  const uint32_t list = (static_cast<uint32_t>(r.Es) << 4) + (r.Ebx & 0xFFFF);
  uint32_t segment = dos::PeekWord(list - 2);
  for (int n = 0; n < 4096; ++n) {
    const uint32_t header = segment << 4;
    const uint8_t kind = static_cast<uint8_t>(dos::PeekWord(header));
    if (kind == 'Z') return true;
    if (kind != 'M') return false;
    segment += 1 + dos::PeekWord(header + 3);
    if (segment > 0xFFFF) return false;
  }
  return false;
}

// Read a small piece at a time, the listed pages straight into dump_list:
// the test build has little room to spare in its first 64 KB, and its
// first clock reading, which reads the list, comes before start-up is done,
// when the bottom of the stack still holds start-up's code.
void ReadList() {
  listed = true;
  static const char kName[] = "LIST.TXT";
  const uint16_t file = dos::OpenFile(kName);
  if (file == dos::kNoFile) return;
  uint32_t first[3] = {};  // the first line: seed, pages a second, wait
  int on_first_line = 0, listed_pages = 0;
  bool first_line = true;
  uint32_t v = 0;
  bool in_number = false;
  const auto take = [&](uint32_t n) {
    if (first_line) {
      if (on_first_line < 3) first[on_first_line] = n;
      ++on_first_line;
    } else if (listed_pages < kMaxPages) {
      dump_list[listed_pages++] = n;
    }
  };
  char piece[128];
  for (uint16_t length; (length = dos::ReadFile(file, piece, sizeof piece)) != 0;) {
    for (uint16_t i = 0; i < length; ++i) {
      if (piece[i] >= '0' && piece[i] <= '9') {
        v = v * 10 + static_cast<uint32_t>(piece[i] - '0');
        in_number = true;
        continue;
      }
      if (in_number) take(v);
      v = 0;
      in_number = false;
      if (piece[i] == '\n') first_line = false;
    }
  }
  if (in_number) take(v);
  dos::CloseFile(file);
  if (on_first_line < 2 || first[1] == 0) return;
  seed = first[0];
  fps = first[1];
  wait_for_retrace = on_first_line >= 3 && first[2] != 0;
  dump_count = listed_pages;
}

void Dump(uint32_t page) {
  char name[16] = "P";
  char* end = dos_test::PutNumber(name + 1, page);
  end[0] = '.', end[1] = 'B', end[2] = 'I', end[3] = 'N', end[4] = 0;
  const uint16_t file = dos::CreateFile(name);
  if (file == dos::kNoFile) return;
  uint8_t head[2 + 768];
  dos::Out8(0x3D4, 0x0C);
  head[0] = dos::In8(0x3D5);
  dos::Out8(0x3D4, 0x0D);
  head[1] = dos::In8(0x3D5);
  dos::Out8(0x3C7, 0);  // DAC read index 0: red, green, blue of each entry
  for (int i = 0; i < 768; ++i) head[2 + i] = dos::In8(0x3C9);
  dos::WriteFile(file, dos::LinearOf(head), sizeof head);
  const uint16_t start = static_cast<uint16_t>(head[0] << 8 | head[1]);
  for (uint8_t plane = 0; plane < 4; ++plane) {
    dos::Out16(0x3CE, static_cast<uint16_t>(plane << 8 | 0x04));  // read map select
    dos::WriteFile(file, 0xA0000 + start, 19200);  // DOS reads the window itself
  }
  dos::CloseFile(file);
}

}  // namespace

namespace platform {

uint32_t TimeOfDay() {
  if (!listed) ReadList();
  bios_timer = dos::Vector(0x08);
  step = kTimerHz / fps;
  step_rest = kTimerHz % fps;
  return seed;
}

uint32_t ReadClock() { return now; }
bool KeyHit() { return false; }

}  // namespace platform

// Page n is on screen from n * 1193182 / fps, exactly.
void dos::PageShown() {
  if (next_dump < dump_count && dump_list[next_dump] == pages) {
    Dump(pages);
    ++next_dump;
  }
  ++pages;
  now += step;
  rest += step_rest;
  if (rest >= fps) {
    rest -= fps;
    ++now;
  }
}

bool dos::PagesWaitForTheDisplay() { return wait_for_retrace; }

// The software doubles, the only ones a 386 without a coprocessor has.
bool dos::DoublesOnTheCoprocessor() { return false; }

extern "C" uint8_t timer_stack_bottom[], timer_stack_top[], stack_top[];

void dos::ProgramEnded(int status) {
  using dos_test::Put;
  using dos_test::PutNumber;
  char text[256];
  char* o = Put(text, "pages ");
  o = PutNumber(o, pages);
  o = Put(o, "\r\nplasmas ");
  o = PutNumber(o, static_cast<uint32_t>(PlasmaTop + 1));
  o = Put(o, "\r\nchip ");
  o = PutNumber(o, dos::ChipFound() ? 1 : 0);
  o = Put(o, "\r\nvector-restored ");
  o = PutNumber(o, dos::Vector(0x08) == bios_timer && !dos::TimerHooked() ? 1 : 0);
  o = Put(o, "\r\nlargest-program ");
  o = PutNumber(o, largest_program);
  o = Put(o, "\r\nfree-at-end ");
  o = PutNumber(o, static_cast<uint32_t>(platform::LargestFree()));
  o = Put(o, "\r\nroom ");
  o = PutNumber(o, static_cast<uint32_t>(RoomForLiveObjects()));
  o = Put(o, "\r\nmemory-chain ");
  o = PutNumber(o, MemoryChainWhole() ? 1 : 0);
  o = Put(o, "\r\nstack-spare ");
  o = PutNumber(o, StackSpare(timer_stack_top, stack_top));
  o = Put(o, "\r\ntimer-stack-spare ");
  o = PutNumber(o, StackSpare(timer_stack_bottom, timer_stack_top));
  o = Put(o, "\r\nlimits-restored ");
  o = PutNumber(o, guard_restores);
  o = Put(o, "\r\nstatus ");
  o = PutNumber(o, static_cast<uint32_t>(status));
  o = Put(o, "\r\n");
  static const char kName[] = "RESULT.TXT";
  const uint16_t file = dos::CreateFile(kName);
  if (file == dos::kNoFile) return;
  dos::WriteFile(file, dos::LinearOf(text), static_cast<uint16_t>(o - text));
  dos::CloseFile(file);
}
