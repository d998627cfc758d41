// The show's clock and keyboard on the real PC: the PIT and the BIOS tick
// count, the BIOS keyboard service.

#include "dos/real_mode.h"
#include "platform/platform.h"
#include "platform/timing.h"

namespace {
constexpr uint32_t kBiosTickCount = 0x46C;
}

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

uint32_t ReadClock() {
  dos::DisableInterrupts();
  dos::Out8(0x20, 0x0A);  // next read of 20h: the request register
  dos::Out8(0x43, 0x00);  // latch channel 0
  const uint8_t requests = dos::In8(0x20);
  const uint8_t low = dos::In8(0x40);
  const uint8_t high = dos::In8(0x40);
  const uint16_t passed = static_cast<uint16_t>(~(high << 8 | low));
  const uint8_t mask = dos::In8(0x21);
  dos::Out8(0x21, 0xFF);
  uint16_t ticks = dos::PeekWord(kBiosTickCount);
  dos::Out8(0x21, mask);
  dos::EnableInterrupts();
  // The counter has restarted but its interrupt has not yet counted the
  // tick: count it here, so that the clock never steps back.
  if ((requests & 1) != 0 && passed <= 0xFF) ++ticks;
  return static_cast<uint32_t>(ticks) << 16 | passed;
}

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
