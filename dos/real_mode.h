#pragma once
// The real PC as C++ sees it: ports, BIOS and DOS calls, and linear
// addresses. Start-up (start.S) leaves CS = DS = ES = SS at the load
// segment with 4 GB limits in DS, ES and SS, and FS at segment 0: in real
// mode as segments ("unreal" mode), or, where the processor runs DOS in
// virtual-8086 mode, as a DPMI client's selectors with the same bases.

#include <cstddef>
#include <cstdint>

// A function that only start-up runs, before the show: placed with
// start.S's own start-up code over the bottom of the main stack, and
// cleared once start-up is done (link.ld, main.cpp). Never call one later.
#define DOS_START_UP [[gnu::section(".startup"), gnu::noinline]]

namespace dos {

// The registers an interrupt service takes and gives back.
struct TRegisters {
  uint32_t Eax = 0, Ebx = 0, Ecx = 0, Edx = 0, Esi = 0, Edi = 0;
  uint16_t Ds = 0, Es = 0;
  uint32_t Eflags = 0;

  bool Carry() const { return (Eflags & 1) != 0; }
  bool Zero() const { return (Eflags & 0x40) != 0; }
};

inline void Out8(uint16_t port, uint8_t value) {
  asm volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}
inline void Out16(uint16_t port, uint16_t value) {
  asm volatile("outw %0, %1" : : "a"(value), "Nd"(port));
}
inline uint8_t In8(uint16_t port) {
  uint8_t value;
  asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
  return value;
}
inline void DisableInterrupts() { asm volatile("cli" ::: "memory"); }
inline void EnableInterrupts() { asm volatile("sti" ::: "memory"); }

// A word of the first megabyte, through FS (segment 0).
inline uint16_t PeekWord(uint32_t linear) {
  uint16_t value;
  asm volatile("movw %%fs:(%1), %0" : "=r"(value) : "r"(linear) : "memory");
  return value;
}

}  // namespace dos

extern "C" {
// Runs `int vector` with the registers in `regs` and stores them back.
void CallInterrupt(uint32_t vector, dos::TRegisters* regs);
// The linear address of our segment (DS = CS = SS), set by start-up.
extern uint32_t image_base;
// The timer interrupt's entry, and where it goes on to: the BIOS's handler
// as a far pointer (dos::Vector).
void TimerEntry();
extern uint32_t TimerChain;
// An interrupt handler that returns at once.
void IgnoreBreak();
// 0 in real mode, 1 as a DPMI client, 2 as a VCPI client (set by
// start-up).
extern uint8_t cpu_mode;
}

namespace dos {

inline uint16_t OurSegment() { return static_cast<uint16_t>(image_base >> 4); }
// An entry of ours as a far pointer, our segment << 16 | its offset.
inline uint32_t OurFarPointer(void (*entry)()) {
  return static_cast<uint32_t>(OurSegment()) << 16 |
         static_cast<uint16_t>(reinterpret_cast<uintptr_t>(entry));
}
// A pointer of ours (an offset from our segment) as a linear address.
inline uint32_t LinearOf(const void* p) {
  return image_base + static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}
// A linear address above our segment as a pointer of ours.
inline uint8_t* PointerTo(uint32_t linear) {
  return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(linear - image_base));
}

// Whether we are a DPMI host's client, in protected mode.
inline bool HostClient() { return cpu_mode == 1; }
// Whether we run in protected mode of our own through VCPI, going back to
// virtual-8086 mode for each BIOS and DOS call.
inline bool VcpiClient() { return cpu_mode == 2; }
// A real-mode service in virtual-8086 mode through VCPI.
void CallThroughVcpi(uint8_t vector, TRegisters* regs);
// A real-mode service run by the DPMI host in virtual-8086 mode (its
// function 0300h), segments in `regs` as real-mode segments.
void CallThroughHost(uint8_t vector, TRegisters* regs);

// A BIOS or DOS service with our segments in DS and ES unless the caller
// set others: real-mode segments on every path.
inline TRegisters Call(uint8_t vector, TRegisters regs) {
  if (regs.Ds == 0) regs.Ds = OurSegment();
  if (regs.Es == 0) regs.Es = OurSegment();
  if (HostClient()) {
    CallThroughHost(vector, &regs);
  } else if (VcpiClient()) {
    CallThroughVcpi(vector, &regs);
  } else {
    CallInterrupt(vector, &regs);
  }
  return regs;
}

// DOS's file handles: create (3Ch, kNoFile when it fails), open for
// reading (3Dh), read into a buffer of ours (3Fh, the bytes read, 0 on
// failure), write from any linear address (40h), close (3Eh).
constexpr uint16_t kNoFile = 0xFFFF;

inline uint16_t HandleOrNone(const TRegisters& r) {
  return r.Carry() ? kNoFile : static_cast<uint16_t>(r.Eax);
}

inline uint16_t CreateFile(const char* name) {
  TRegisters r;
  r.Eax = 0x3C00;
  r.Edx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(name));
  return HandleOrNone(Call(0x21, r));
}

inline uint16_t OpenFile(const char* name) {
  TRegisters r;
  r.Eax = 0x3D00;
  r.Edx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(name));
  return HandleOrNone(Call(0x21, r));
}

inline uint16_t ReadFile(uint16_t file, void* buffer, uint16_t bytes) {
  TRegisters r;
  r.Eax = 0x3F00;
  r.Ebx = file;
  r.Ecx = bytes;
  r.Edx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(buffer));
  r = Call(0x21, r);
  return r.Carry() ? 0 : static_cast<uint16_t>(r.Eax);
}

inline void WriteFile(uint16_t file, uint32_t linear, uint16_t bytes) {
  TRegisters r;
  r.Eax = 0x4000;
  r.Ebx = file;
  r.Ecx = bytes;
  r.Ds = static_cast<uint16_t>(linear >> 4);
  r.Edx = linear & 15;
  Call(0x21, r);
}

inline void CloseFile(uint16_t file) {
  TRegisters r;
  r.Eax = 0x3E00;
  r.Ebx = file;
  Call(0x21, r);
}

// The real-mode interrupt vector n through DOS (functions 35h and 25h), as a
// far pointer: segment << 16 | offset, in memory the offset then the segment.
uint32_t Vector(uint8_t n);
void SetVector(uint8_t n, uint32_t far_pointer);

// Standard output through DOS (function 40h), so that `NULVANE > FILE`
// catches it; a line break becomes CR LF.
void WriteStdout(const char* text, size_t length);
// Ends the program with `status` (function 4Ch), PIT channel 0 back in the
// mode the BIOS set.
[[noreturn]] void Exit(uint8_t status);
// `line` and a line break on standard output, then Exit(status).
[[noreturn]] void ExitWithLine(const char* line, uint8_t status);
// Without a VGA (an EGA, CGA or Hercules card): one line, "needs a VGA",
// and exit status kNoVgaStatus, before anything touches the video hardware.
inline constexpr uint8_t kNoVgaStatus = 3;
void RefuseWithoutVga();
// The timer's clocks (1,193,182 a second): the BIOS's tick count in the
// high word, the clocks into the tick in the low one. The real program's
// ReadClock; the test builds, on clocks of their own, still have it.
uint32_t TimerClocks();
// DOS memory through the DPMI host (functions 0100h and 0101h): a block
// of `paragraphs` at *segment, false when there is none that large.
bool HostAllocate(uint16_t paragraphs, uint16_t* segment);
void HostRelease(uint16_t segment);
// The largest block the host could give, in paragraphs.
uint16_t HostLargestFree();
// Interrupt 8 as the host's protected-mode vector (0204h, 0205h).
void HookTimerThroughHost();
void UnhookTimerThroughHost();
// In real mode, interrupts 0Ch and 0Dh watch for lost limits (start.S);
// given back before the program ends.
void GuardLimits();
void StopGuardingLimits();
// PIT channel 0 in the mode ReadClock reads it in, at the BIOS's rate.
void CountClocksOneByOne();
// Clears the start-up code (DOS_START_UP): called once the show's
// start-up is done, when the music starts.
void ClearStartUpCode();

// Called when the CRTC start address has been written: a new page is on
// screen. The page-dumping test build is the one that listens.
void PageShown();
// The largest program DOS could have loaded when this one started, as MEM
// calls it: this program's own block (its memory control block says how
// large), the header of the block after it and `largest_free`, what was
// free then beyond it.
inline uint32_t LargestProgramAtStart(uint32_t largest_free) {
  const uint32_t psp = OurSegment() - 0x10u;  // 256 bytes below the image
  return PeekWord(((psp - 1) << 4) + 3) * 16u + 16 + largest_free;
}
// Whether a page is written only once the display no longer shows it
// (dos/platform.cpp): the program's and its bench's always; the page-dumping
// test build's when its list says so.
bool PagesWaitForTheDisplay();
// Called with the exit status when the program has shut down normally.
void ProgramEnded(int status);
// Whether the doubles go to an x87 where one answers (the program and its
// bench: the plasmas at start take half as long), or stay in software
// everywhere (the page-dumping test build, so that DOSBox, which always has
// a coprocessor, checks the path a 386 without one takes).
bool DoublesOnTheCoprocessor();

}  // namespace dos
