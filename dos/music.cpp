#include "dos/music.h"

#include "assets/assets.h"
#include "dos/real_mode.h"
#include "hsc/player.h"

namespace {

constexpr uint16_t kOplIndex = 0x388;  // also the status register
constexpr uint16_t kOplData = 0x389;

// The OPL2 needs 3.3 us after an index write and 23 us after a data write
// before the next; a read of the status port takes about 1 us on the ISA bus.
class PortOpl final : public hsc::Opl {
 public:
  void Write(uint8_t reg, uint8_t value) override {
    dos::Out8(kOplIndex, reg);
    for (int i = 0; i < 6; ++i) dos::In8(kOplIndex);
    dos::Out8(kOplData, value);
    for (int i = 0; i < 35; ++i) dos::In8(kOplIndex);
  }
};

PortOpl opl;
hsc::Player player(opl);
bool chip_found = false;
bool hooked = false;
volatile bool playing = false;

// Timer input clocks since `start`, from PIT channel 0 (which counts down).
uint16_t PitCount() {
  dos::Out8(0x43, 0x00);
  const uint8_t low = dos::In8(0x40);
  const uint8_t high = dos::In8(0x40);
  return static_cast<uint16_t>(high << 8 | low);
}

// The AdLib's own test: stop both timers and clear their flags, start
// timer 1 at its shortest period and see its flag and the interrupt flag
// come up. A real chip's timer runs out after 80 us; an emulated one keeps
// its own time and, on a busy host, can take several times that, so the
// status is watched for up to about 2 ms instead of read once after 100 us.
bool DetectChip() {
  opl.Write(0x04, 0x60);
  opl.Write(0x04, 0x80);
  const uint8_t before = dos::In8(kOplIndex);
  opl.Write(0x02, 0xFF);
  opl.Write(0x04, 0x21);
  const uint16_t start = PitCount();
  uint8_t after = dos::In8(kOplIndex);
  while ((after & 0xE0) != 0xC0 && static_cast<uint16_t>(start - PitCount()) < 2400)
    after = dos::In8(kOplIndex);
  opl.Write(0x04, 0x60);
  opl.Write(0x04, 0x80);
  return (before & 0xE0) == 0x00 && (after & 0xE0) == 0xC0;
}

void Unhook() {
  if (!hooked) return;
  dos::DisableInterrupts();
  if (dos::HostClient()) {
    dos::UnhookTimerThroughHost();
  } else if (dos::VcpiClient()) {
    // Our own IDT's timer vector plays the music whenever it is on.
  } else {
    dos::SetVector(0x08, TimerChain);
  }
  hooked = false;
  dos::EnableInterrupts();
}

volatile bool in_tick = false;

}  // namespace

extern "C" void TimerTick() {
  in_tick = true;
  if (playing) player.Tick();
  in_tick = false;
}

namespace dos {

DOS_START_UP void InitMusic() { chip_found = DetectChip(); }

void StartMusic(const uint8_t* module) {
  // The show's start-up is done: what only it ran is cleared.
  ClearStartUpCode();
  if (!chip_found) return;
  player.Start(module, kMusicModuleBytes);
  playing = true;
  DisableInterrupts();
  if (HostClient()) {
    HookTimerThroughHost();
  } else if (VcpiClient()) {
    // The timer comes to our IDT first in protected mode; in virtual-8086
    // mode (a BIOS or DOS call) it goes to the BIOS alone.
  } else {
    TimerChain = Vector(0x08);
    SetVector(0x08, OurFarPointer(&TimerEntry));
  }
  hooked = true;
  EnableInterrupts();
}

void StopMusic() {
  Unhook();
  if (playing) {
    playing = false;
    player.Stop();
  }
}

void ReleaseMusic() { Unhook(); }

bool ChipFound() { return chip_found; }
bool TimerHooked() { return hooked; }
bool InTimerTick() { return in_tick; }

}  // namespace dos
