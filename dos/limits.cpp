// How the program keeps its 4 GB limits where it cannot simply take them:
// the DPMI client's calls (real-mode services, DOS memory and interrupt 8
// through the host), the VCPI client's calls (start.S does the switching),
// and in real mode the watch on interrupts 0Ch and 0Dh that gives lost
// limits back.

#include "dos/real_mode.h"

extern "C" {
void TimerEntryProtected();
extern uint8_t TimerChainProtected[6];
extern uint8_t dpmi_32;
void VcpiCall(uint32_t vector);
extern dos::TRegisters vcpi_block;
void GuardEntry13();
void GuardEntry12();
extern uint32_t GuardChain13;  // far pointers, as dos::Vector gives them
extern uint32_t GuardChain12;
}

namespace {

// DPMI's real-mode call structure (function 0300h).
struct [[gnu::packed]] RealModeCall {
  uint32_t edi, esi, ebp, reserved, ebx, edx, ecx, eax;
  uint16_t flags, es, ds, fs, gs, ip, cs, sp, ss;
};
static_assert(sizeof(RealModeCall) == 50);

struct HostResult {
  uint32_t eax, ebx, ecx, edx;
  bool carry;
};

// int 31h with AX, BX, CX, DX and ES:EDI = our data.
HostResult Host(uint32_t eax, uint32_t ebx, uint32_t ecx = 0, uint32_t edx = 0,
                void* edi = nullptr) {
  HostResult r;
  asm volatile("int $0x31"
               : "=a"(r.eax), "=b"(r.ebx), "=c"(r.ecx), "=d"(r.edx), "=@ccc"(r.carry)
               : "a"(eax), "b"(ebx), "c"(ecx), "d"(edx), "D"(edi)
               : "memory");
  return r;
}

// DOS blocks the host gave, by real-mode segment, with the selectors it
// made for them (0101h frees by selector).
constexpr int kMaxBlocks = 64;
uint16_t block_segment[kMaxBlocks];
uint16_t block_selector[kMaxBlocks];

bool guarding = false;

uint16_t CodeSelector() {
  uint16_t cs;
  asm("movw %%cs, %0" : "=r"(cs));
  return cs;
}

}  // namespace

namespace dos {

void CallThroughHost(uint8_t vector, TRegisters* regs) {
  RealModeCall c{};
  c.eax = regs->Eax;
  c.ebx = regs->Ebx;
  c.ecx = regs->Ecx;
  c.edx = regs->Edx;
  c.esi = regs->Esi;
  c.edi = regs->Edi;
  c.ds = regs->Ds;
  c.es = regs->Es;
  c.flags = 0x0202;  // interrupts on, as an int from real mode finds them
  // SS:SP 0: the host's own real-mode stack.
  Host(0x0300, vector, 0, 0, &c);
  regs->Eax = c.eax;
  regs->Ebx = c.ebx;
  regs->Ecx = c.ecx;
  regs->Edx = c.edx;
  regs->Esi = c.esi;
  regs->Edi = c.edi;
  regs->Ds = c.ds;
  regs->Es = c.es;
  regs->Eflags = c.flags;
}

void CallThroughVcpi(uint8_t vector, TRegisters* regs) {
  vcpi_block = *regs;
  VcpiCall(vector);
  *regs = vcpi_block;
}

bool HostAllocate(uint16_t paragraphs, uint16_t* segment) {
  int slot = 0;
  while (slot < kMaxBlocks && block_segment[slot] != 0) ++slot;
  if (slot == kMaxBlocks) return false;
  const HostResult r = Host(0x0100, paragraphs);
  if (r.carry) return false;
  block_segment[slot] = static_cast<uint16_t>(r.eax);
  block_selector[slot] = static_cast<uint16_t>(r.edx);
  *segment = block_segment[slot];
  return true;
}

void HostRelease(uint16_t segment) {
  for (int i = 0; i < kMaxBlocks; ++i) {
    if (block_segment[i] != segment) continue;
    Host(0x0101, 0, 0, block_selector[i]);
    block_segment[i] = 0;
    return;
  }
}

uint16_t HostLargestFree() {
  const HostResult r = Host(0x0100, 0xFFFF);
  return r.carry ? static_cast<uint16_t>(r.ebx) : 0xFFFF;
}

void HookTimerThroughHost() {
  const HostResult r = Host(0x0204, 0x08);
  const uint32_t offset = dpmi_32 ? r.edx : (r.edx & 0xFFFF);
  const uint16_t selector = static_cast<uint16_t>(r.ecx);
  for (int i = 0; i < 4; ++i) TimerChainProtected[i] = static_cast<uint8_t>(offset >> (8 * i));
  TimerChainProtected[4] = static_cast<uint8_t>(selector);
  TimerChainProtected[5] = static_cast<uint8_t>(selector >> 8);
  // For a 16-bit client the selector follows a 16-bit offset.
  if (!dpmi_32) {
    TimerChainProtected[2] = TimerChainProtected[4];
    TimerChainProtected[3] = TimerChainProtected[5];
  }
  Host(0x0205, 0x08, CodeSelector(),
       static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&TimerEntryProtected)));
}

void UnhookTimerThroughHost() {
  uint32_t offset;
  uint16_t selector;
  if (dpmi_32) {
    offset = static_cast<uint32_t>(TimerChainProtected[0]) | TimerChainProtected[1] << 8 |
             static_cast<uint32_t>(TimerChainProtected[2]) << 16 |
             static_cast<uint32_t>(TimerChainProtected[3]) << 24;
    selector = static_cast<uint16_t>(TimerChainProtected[4] | TimerChainProtected[5] << 8);
  } else {
    offset = static_cast<uint32_t>(TimerChainProtected[0] | TimerChainProtected[1] << 8);
    selector = static_cast<uint16_t>(TimerChainProtected[2] | TimerChainProtected[3] << 8);
  }
  Host(0x0205, 0x08, selector, offset);
}

DOS_START_UP void GuardLimits() {
  if (cpu_mode != 0 || guarding) return;
  GuardChain13 = Vector(0x0D);
  GuardChain12 = Vector(0x0C);
  DisableInterrupts();
  SetVector(0x0D, OurFarPointer(&GuardEntry13));
  SetVector(0x0C, OurFarPointer(&GuardEntry12));
  guarding = true;
  EnableInterrupts();
}

void StopGuardingLimits() {
  if (!guarding) return;
  DisableInterrupts();
  SetVector(0x0D, GuardChain13);
  SetVector(0x0C, GuardChain12);
  guarding = false;
  EnableInterrupts();
}

}  // namespace dos

// A processor exception in our protected mode under VCPI: the early
// shut-down, the reason, status 255, as the run-time library's faults.
extern "C" void RuntimeFault(const char* reason);
extern "C" [[noreturn]] void VcpiFault(uint32_t vector) {
  char text[] = "processor exception 00 in protected mode";
  text[20] = "0123456789ABCDEF"[(vector >> 4) & 15];
  text[21] = "0123456789ABCDEF"[vector & 15];
  RuntimeFault(text);
  __builtin_unreachable();
}

// Start-up entered protected mode but the host kept our 64 KB limits.
extern "C" [[noreturn]] void HostRefusedLimits(const char* reason) {
  dos::ExitWithLine(reason, 2);
}
