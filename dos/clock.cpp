// The show's clock and keyboard on the real PC: the PIT and the BIOS tick
// count, the BIOS keyboard service.

#include "dos/real_mode.h"
#include "platform/platform.h"
#include "platform/timing.h"

namespace {
constexpr uint32_t kBiosTickCount = 0x46C;
}  // namespace

namespace platform {

// The BIOS's count of ticks since midnight, read where the BIOS keeps it:
// its service 1Ah would also clear the midnight flag that DOS's date needs.
uint32_t TimeOfDay() {
  dos::DisableInterrupts();
  const uint32_t ticks = static_cast<uint32_t>(dos::PeekWord(kBiosTickCount + 2)) << 16 |
                         dos::PeekWord(kBiosTickCount);
  dos::EnableInterrupts();
  return ticks;
}

uint32_t ReadClock() { return dos::TimerClocks(); }

bool KeyHit() {
  dos::TRegisters r;
  r.Eax = 0x1100;
  r = dos::Call(0x16, r);
  if (r.Zero()) return false;
  r.Eax = 0x1000;
  dos::Call(0x16, r);
  return true;
}

}  // namespace platform
