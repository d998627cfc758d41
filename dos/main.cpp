// NULVANE.EXE's C++ entry, called by start-up once the segments are set,
// memory cleared and the static constructors run.

#include "dos/real_mode.h"
#include "dos/runtime/fpu.h"
#include "show/program.h"

// The real program has nothing to add at its end.
__attribute__((weak)) void dos::ProgramEnded(int) {}
__attribute__((weak)) bool dos::DoublesOnTheCoprocessor() { return true; }

extern "C" int DosMain() {
  dos::RefuseWithoutVga();
  // Ctrl+C and Ctrl+Break must not end the program behind the show's back
  // with the timer hooked: interrupt 23h returns at once (DOS puts its own
  // back at exit).
  dos::TRegisters r;
  r.Eax = 0x2523;
  r.Edx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&IgnoreBreak));
  dos::Call(0x21, r);
  dos::CountClocksOneByOne();
  rt::UseFpu(dos::DoublesOnTheCoprocessor() && rt::FindFpu());
  const int status = RunProgram();
  dos::ProgramEnded(status);
  dos::Exit(static_cast<uint8_t>(status));
}
