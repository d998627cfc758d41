// The show's platform calls on the real PC: the VGA's ports and its window
// at A000h, the BIOS's video, keyboard and time services, DOS's memory and
// standard output.

#include "platform/platform.h"

#include "dos/music.h"
#include "dos/real_mode.h"
#include "dos/rules.h"
#include "platform/timing.h"

#define NV_STRINGIFY2(...) #__VA_ARGS__
#define NV_STRINGIFY(...) NV_STRINGIFY2(__VA_ARGS__)

namespace {

constexpr uint32_t kVideoWindow = 0xA0000;
constexpr uint32_t kBiosTickCount = 0x46C;

bool graphics_set = false;

uint8_t* VideoMemory() { return dos::PointerTo(kVideoWindow); }

char HexDigit(unsigned v) { return static_cast<char>(v < 10 ? '0' + v : 'A' + v - 10); }

void PutHex(char* out, uint16_t v) {
  for (int i = 3; i >= 0; --i, v >>= 4) out[i] = HexDigit(v & 15);
}

// No torn pictures. The display takes up a new start address only at its
// vertical retrace, so of the three pages the one to be written next may
// still be on screen: it was shown two presentations ago, and if the
// display has not begun a retrace since the page after it was made the
// start, it is still scanning it out. Before the first store into a page,
// then, the program makes sure that a retrace has begun since the start
// address before the latest was written. So at most two start addresses are
// written a refresh: on a fast machine a page goes on screen once a refresh
// and the time left is idle; on one that takes longer than a refresh to
// make a page, nothing waits.
//
// A retrace has begun since a time t if the longest refresh there is (50 a
// second) has passed since, or if one was seen to begin (the input status
// register, 3DAh, bit 3), or if the display's own rhythm says so: the time
// from one retrace to the next is measured, and the retraces counted on
// from the last one seen, with a sixteenth of a refresh to spare. The
// display's clock and the timer's drift apart, so a retrace is seen afresh
// at least every two seconds.
constexpr uint16_t kInputStatus = 0x3DA;
constexpr uint32_t kTimerHz = 1193182;
constexpr uint32_t kLongestRefresh = kTimerHz / 50;
constexpr uint32_t kShortestRefresh = kTimerHz / 100;
constexpr uint32_t kResynchronise = 2 * kTimerHz;

struct TStartWrite {
  uint32_t At = 0;      // TimerClocks when it was written
  bool TakenUp = true;  // a retrace has begun since
};
TStartWrite before_latest, latest;
bool retrace_seen = false;
bool retrace_missing = false;  // the bit never moved: the 50 Hz rule alone
uint32_t last_retrace = 0;  // when a retrace was last seen to begin
uint32_t refresh = 0;       // clocks from one retrace to the next; 0 unknown

bool InRetrace() { return (dos::In8(kInputStatus) & 8) != 0; }

void StartAddressWritten() {
  before_latest = latest;
  latest = {dos::TimerClocks(), false};
}

// Waits for a retrace to begin and returns when (within the longest
// refresh twice over; a display whose bit never moves gives up: false).
bool SeeRetrace(uint32_t* when) {
  const uint32_t start = dos::TimerClocks();
  bool retrace = InRetrace();
  for (;;) {
    const uint32_t now = dos::TimerClocks();
    const bool was = retrace;
    retrace = InRetrace();
    if (retrace && !was) {
      *when = now;
      return true;
    }
    if (now - start >= 2 * kLongestRefresh) return false;
  }
}

void Synchronise() {
  uint32_t first = 0, second = 0;
  if (!SeeRetrace(&first)) {
    retrace_missing = true;
    return;
  }
  retrace_seen = true;
  last_retrace = first;
  if (refresh != 0) return;
  if (!SeeRetrace(&second)) return;
  last_retrace = second;
  const uint32_t measured = second - first;
  if (measured >= kShortestRefresh && measured <= kLongestRefresh) refresh = measured;
}

// Whether the last retrace seen is recent enough to count on from (the
// clock's readings wrap every hour).
bool RetraceFresh(uint32_t now) { return retrace_seen && now - last_retrace < kResynchronise; }

bool RetraceBegunSince(uint32_t t, uint32_t now) {
  if (now - t >= kLongestRefresh) return true;
  if (!RetraceFresh(now)) return false;
  if (now - last_retrace < now - t) return true;  // seen after t
  if (refresh == 0) return false;
  const uint32_t next = t + (refresh - (t - last_retrace) % refresh);
  return now - t >= next - t + refresh / 16;
}

void WaitUntilPageHidden() {
  if (before_latest.TakenUp || !dos::PagesWaitForTheDisplay()) return;
  uint32_t now = dos::TimerClocks();
  if (!RetraceBegunSince(before_latest.At, now)) {
    if (!retrace_missing && (refresh == 0 || !RetraceFresh(now))) Synchronise();
    bool retrace = InRetrace();
    for (;;) {
      now = dos::TimerClocks();
      if (RetraceBegunSince(before_latest.At, now)) break;
      const bool was = retrace;
      retrace = InRetrace();
      if (retrace && !was) {
        retrace_seen = true;
        last_retrace = now;
        break;
      }
    }
  }
  before_latest.TakenUp = true;
  latest.TakenUp = RetraceBegunSince(latest.At, now);
}

}  // namespace

namespace dos {

// The real program's pages wait for the display.
__attribute__((weak)) bool PagesWaitForTheDisplay() { return true; }

// The real program has nothing to do when a page goes on screen.
__attribute__((weak)) void PageShown() {}

void WriteStdout(const char* text, size_t length) {
  char line[128];
  size_t n = 0;
  auto flush = [&] {
    if (n == 0) return;
    WriteFile(1, LinearOf(line), static_cast<uint16_t>(n));
    n = 0;
  };
  for (size_t i = 0; i < length; ++i) {
    if (n + 2 > sizeof line) flush();
    if (text[i] == '\n') line[n++] = '\r';
    line[n++] = text[i];
  }
  flush();
}

uint32_t Vector(uint8_t n) {
  TRegisters r;
  r.Eax = 0x3500u | n;
  r = Call(0x21, r);
  return static_cast<uint32_t>(r.Es) << 16 | (r.Ebx & 0xFFFF);
}

void SetVector(uint8_t n, uint32_t far_pointer) {
  TRegisters r;
  r.Eax = 0x2500u | n;
  r.Ds = static_cast<uint16_t>(far_pointer >> 16);
  r.Edx = far_pointer & 0xFFFF;
  Call(0x21, r);
}

uint32_t TimerClocks() {
  DisableInterrupts();
  Out8(0x20, 0x0A);  // next read of 20h: the request register
  Out8(0x43, 0x00);  // latch channel 0
  const uint8_t requests = In8(0x20);
  const uint8_t low = In8(0x40);
  const uint8_t high = In8(0x40);
  const uint16_t passed = static_cast<uint16_t>(~(high << 8 | low));
  const uint8_t mask = In8(0x21);
  Out8(0x21, 0xFF);
  uint16_t ticks = PeekWord(kBiosTickCount);
  Out8(0x21, mask);
  EnableInterrupts();
  // The counter may have restarted while its interrupt has not yet counted
  // the tick (dos/rules.h).
  ticks = TicksNow(ticks, (requests & 1) != 0, passed);
  return static_cast<uint32_t>(ticks) << 16 | passed;
}

// The BIOS runs channel 0 in mode 3, the square wave, where the count falls
// by two at each input clock and runs down twice a tick: read as ReadClock
// reads it, the clock would fall back by half a tick in the middle of every
// tick, and an object whose start lay in the first half would see its time
// run out at once. Mode 2 counts down once a clock from 65,536 at the same
// rate: the BIOS still sees 18.2 ticks a second, and the low word of
// ReadClock is the part of the tick that has passed.
// The code only start-up runs (link.ld lays it over the main stack's
// bottom): cleared once it has run, so that the show has the whole stack
// and the test build's count of untouched stack bytes stays true.
extern "C" uint8_t startup_code[], startup_code_end[];
void ClearStartUpCode() {
  for (volatile uint8_t* p = startup_code; p != startup_code_end; ++p) *p = 0;
}

DOS_START_UP void CountClocksOneByOne() {
  DisableInterrupts();
  Out8(0x43, 0x34);  // channel 0, low then high byte, mode 2, binary
  Out8(0x40, 0);
  Out8(0x40, 0);  // 0 is 65,536
  EnableInterrupts();
}

// The video BIOS's display combination (service 1Ah, function 00h): only a
// VGA's BIOS knows the function (AL comes back 1Ah), and it names the
// active display 07h (a VGA with a monochrome monitor) or 08h (colour). An
// EGA, CGA or Hercules card, or an MCGA (no planes), is none of these. It
// asks the BIOS and touches no video register.
DOS_START_UP bool VgaPresent() {
  TRegisters r;
  r.Eax = 0x1A00;
  r = Call(0x10, r);
  const uint8_t active = static_cast<uint8_t>(r.Ebx);
  return static_cast<uint8_t>(r.Eax) == 0x1A && (active == 0x07 || active == 0x08);
}

DOS_START_UP void RefuseWithoutVga() {
  // Exit's restoring is harmless this early: channel 0 is still in the
  // BIOS's mode, and neither the timer nor the limits' guard is hooked.
  if (!VgaPresent()) ExitWithLine("needs a VGA", kNoVgaStatus);
}

void Exit(uint8_t status) {
  // The BIOS's own mode 3 again, at the same rate (a divisor of 65,536).
  DisableInterrupts();
  Out8(0x43, 0x36);
  Out8(0x40, 0);
  Out8(0x40, 0);
  // Ending from inside the timer's tick, the BIOS's handler never gets to
  // acknowledge the interrupt: without this the timer would stay silent
  // behind us and DOS's clock stop.
  if (InTimerTick()) Out8(0x20, 0x20);
  EnableInterrupts();
  StopGuardingLimits();
  // Under VCPI, DOS ends us from virtual-8086 mode, where the memory
  // manager has the machine back. Otherwise straight to DOS: a DPMI host
  // ends its client on its own function 4Ch, and gives back what it holds
  // for it.
  if (VcpiClient()) {
    TRegisters r;
    r.Eax = 0x4C00u | status;
    Call(0x21, r);
  }
  asm volatile("int $0x21" : : "a"(0x4C00u | status));
  __builtin_unreachable();
}

void ExitWithLine(const char* line, uint8_t status) {
  size_t n = 0;
  while (line[n]) ++n;
  WriteStdout(line, n);
  WriteStdout("\n", 1);
  Exit(status);
}

}  // namespace dos

namespace platform {

void Out8(uint16_t port, uint8_t value) { dos::Out8(port, value); }
void Out16(uint16_t port, uint16_t value) {
  dos::Out16(port, value);
  if (port == 0x3D4 && (value & 0xFF) == 0x0C) {
    StartAddressWritten();
    dos::PageShown();
  }
}
uint8_t In8(uint16_t port) { return dos::In8(port); }

// Two byte stores: a word at FFFFh wraps to offset 0, as in the 64 KB window.
void Store16(uint16_t offset, uint16_t value) {
  volatile uint8_t* window = VideoMemory();
  window[offset] = static_cast<uint8_t>(value);
  window[static_cast<uint16_t>(offset + 1)] = static_cast<uint8_t>(value >> 8);
}

// Four pixels of a plane, every fourth byte from p, gathered into one
// 32-bit store: a quarter of the stores into video memory, which is slow on
// the ISA bus, and no copy in between. A row's 16 stores are written out in
// full (these loops are what a page costs, and the compiler's gathers take
// half as many instructions again).
#define NV_OFFSETS 0, 16, 32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 192, 208, 224, 240
#define NV_GATHER(base) \
  "movb (\\k+12)(" base "), %%ah\n" \
  "movb (\\k+8)(" base "), %%al\n" \
  "shll $16, %%eax\n" \
  "movb (\\k+4)(" base "), %%ah\n" \
  "movb \\k(" base "), %%al\n"

void StorePlane(uint16_t offset, const uint8_t* in, const uint8_t* shown, const uint8_t* mask,
                int plane) {
  WaitUntilPageHidden();
  uint8_t* out = VideoMemory() + offset;
  const uint8_t* row = in + plane;
  const uint8_t* const end = row + 240 * 256;
  if (!mask) {
    for (; row != end; row += 256, out += 80) {
      asm volatile(
          ".irp k, " NV_STRINGIFY(NV_OFFSETS) "\n"
          NV_GATHER("%%esi")
          "movl %%eax, (\\k/4)(%%edi)\n"
          ".endr\n"
          :
          : "S"(row), "D"(out)
          : "eax", "memory");
    }
    return;
  }
  // Bit 7 of each mask byte spread over its byte (FFh picks `in`), then
  // shown ^ ((in ^ shown) & pick).
  const uint32_t to_shown = static_cast<uint32_t>(shown - in);
  const uint32_t to_mask = static_cast<uint32_t>(mask - in);
  for (; row != end; row += 256, out += 80) {
    asm volatile(
        "pushl %%ebp\n"
        ".irp k, " NV_STRINGIFY(NV_OFFSETS) "\n"
        NV_GATHER("%%esi,%%edx")
        "andl $0x80808080, %%eax\n"
        "shrl $7, %%eax\n"
        "movl %%eax, %%ebp\n"
        "shll $8, %%eax\n"
        "subl %%ebp, %%eax\n"
        "movl %%eax, %%ebp\n"
        NV_GATHER("%%esi,%%ebx")
        "movl %%eax, %%ecx\n"
        NV_GATHER("%%esi")
        "xorl %%ecx, %%eax\n"
        "andl %%ebp, %%eax\n"
        "xorl %%ecx, %%eax\n"
        "movl %%eax, (\\k/4)(%%edi)\n"
        ".endr\n"
        "popl %%ebp\n"
        :
        : "S"(row), "D"(out), "b"(to_shown), "d"(to_mask)
        : "eax", "ecx", "memory");
  }
}

// Every plane of the real VGA sits behind the same addresses.
uint8_t* PlaneView(uint16_t, size_t) { return nullptr; }

void SetVideoMode(uint8_t mode) {
  if (mode != 3) graphics_set = true;
  dos::TRegisters r;
  r.Eax = mode;  // service 00h
  dos::Call(0x10, r);
}

void ServiceInterrupts() {}

// Text mode again if the show had left it, the music silent and interrupt
// 8 the BIOS's: what every early end leaves behind.
static void ShutDownEarly() {
  if (graphics_set) SetVideoMode(3);
  StopMusic();
  ReleaseMusic();
}

void* Allocate(size_t bytes, CodeAddress where) {
  dos::TRegisters r;
  r.Eax = 0x4800;
  if (bytes <= dos::kLargestBlock) {
    r.Ebx = dos::ParagraphsFor(static_cast<uint32_t>(bytes));
    if (dos::HostClient()) {
      uint16_t segment = 0;
      if (dos::HostAllocate(static_cast<uint16_t>(r.Ebx), &segment)) {
        return dos::PointerTo(static_cast<uint32_t>(segment) << 4);
      }
    } else {
      r = dos::Call(0x21, r);
      if (!r.Carry()) return dos::PointerTo((r.Eax & 0xFFFF) << 4);
    }
  }
  // Heap overflow: the early shut-down, the report, status 203. Nothing is
  // unwound.
  ShutDownEarly();
  char report[] = "Runtime error 203 at 0000:0000.\n";
  PutHex(report + 21, where.Segment);
  PutHex(report + 26, where.Offset);
  dos::WriteStdout(report, sizeof report - 1);
  dos::Exit(203);
}

void Release(void* block) {
  if (!block) return;
  if (dos::HostClient()) {
    dos::HostRelease(static_cast<uint16_t>(dos::LinearOf(block) >> 4));
    return;
  }
  dos::TRegisters r;
  r.Eax = 0x4900;
  r.Es = static_cast<uint16_t>(dos::LinearOf(block) >> 4);
  dos::Call(0x21, r);
}

size_t LargestFree() {
  if (dos::HostClient()) return dos::HostLargestFree() * size_t{16};
  dos::TRegisters r;
  r.Eax = 0x4800;
  r.Ebx = 0xFFFF;  // more than there can be: DOS says what there is
  r = dos::Call(0x21, r);
  return (r.Ebx & 0xFFFF) * size_t{16};
}

void InitMusic() { dos::InitMusic(); }
void StartMusic(const uint8_t* module) { dos::StartMusic(module); }
void StopMusic() { dos::StopMusic(); }
void ReleaseMusic() { dos::ReleaseMusic(); }

void WriteConsole(const char* text, size_t length) { dos::WriteStdout(text, length); }

int RunGuarded(int (*body)()) { return body(); }

}  // namespace platform

// The run-time library found the program broken (a pure virtual call):
// the early shut-down, the reason, status 255.
extern "C" void RuntimeFault(const char* reason) {
  platform::ShutDownEarly();
  dos::ExitWithLine(reason, 255);
}
