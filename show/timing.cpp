#include "show/timing.h"

#include "pc/machine.h"

uint32_t ReadClock() { return pc::TheMachine().clock->Read(); }

bool KeyHit() {
  // The BIOS call is where pending keyboard interrupts get delivered.
  pc::ServiceInterrupts();
  pc::KeystrokeBuffer& keys = pc::TheMachine().keyboard;
  if (!keys.Waiting()) return false;  // service 11h
  keys.Read();                        // service 10h
  return true;
}
