// The show's platform calls on the real PC: the VGA's ports and its window
// at A000h, the BIOS's video, keyboard and time services, DOS's memory and
// standard output.

#include "platform/platform.h"

#include "dos/music.h"
#include "dos/real_mode.h"
#include "platform/timing.h"

#define NV_STRINGIFY2(...) #__VA_ARGS__
#define NV_STRINGIFY(...) NV_STRINGIFY2(__VA_ARGS__)

namespace {

constexpr uint32_t kVideoWindow = 0xA0000;

bool graphics_set = false;

uint8_t* VideoMemory() { return dos::PointerTo(kVideoWindow); }

char HexDigit(unsigned v) { return static_cast<char>(v < 10 ? '0' + v : 'A' + v - 10); }

void PutHex(char* out, uint16_t v) {
  for (int i = 3; i >= 0; --i, v >>= 4) out[i] = HexDigit(v & 15);
}

}  // namespace

namespace dos {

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

// The BIOS runs channel 0 in mode 3, the square wave, where the count falls
// by two at each input clock and runs down twice a tick: read as ReadClock
// reads it, the clock would fall back by half a tick in the middle of every
// tick, and an object whose start lay in the first half would see its time
// run out at once. Mode 2 counts down once a clock from 65,536 at the same
// rate: the BIOS still sees 18.2 ticks a second, and the low word of
// ReadClock is the part of the tick that has passed.
void CountClocksOneByOne() {
  DisableInterrupts();
  Out8(0x43, 0x34);  // channel 0, low then high byte, mode 2, binary
  Out8(0x40, 0);
  Out8(0x40, 0);  // 0 is 65,536
  EnableInterrupts();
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

}  // namespace dos

namespace platform {

void Out8(uint16_t port, uint8_t value) { dos::Out8(port, value); }
void Out16(uint16_t port, uint16_t value) {
  dos::Out16(port, value);
  if (port == 0x3D4 && (value & 0xFF) == 0x0C) dos::PageShown();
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
  r.Ebx = (bytes + 15) / 16;
  if (bytes <= 0xFFFF0) {
    uint16_t segment = 0;
    if (dos::HostClient()) {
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
  size_t n = 0;
  while (reason[n]) ++n;
  dos::WriteStdout(reason, n);
  dos::WriteStdout("\n", 1);
  dos::Exit(255);
}
