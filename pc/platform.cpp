// The show's platform calls on the software PC: each goes to the installed
// machine (pc/machine.h).

#include "platform/platform.h"

#include <cstdio>

#include "pc/machine.h"
#include "platform/timing.h"

namespace platform {

namespace {
// What the guarded run has changed that the heap overflow's exit puts back.
bool graphics_set = false;
bool music_started = false;
}  // namespace

void Out8(uint16_t port, uint8_t value) { pc::TheMachine().vga.Out8(port, value); }
void Out16(uint16_t port, uint16_t value) { pc::TheMachine().vga.Out16(port, value); }
uint8_t In8(uint16_t port) { return pc::TheMachine().vga.In8(port); }

void Store16(uint16_t offset, uint16_t value) { pc::TheMachine().vga.Store16(offset, value); }
// The plane argument only picks which pixels are read; the Map Mask decides where they land, so
// the caller sets it to the matching plane first.
void StorePlane(uint16_t offset, const uint8_t* in, const uint8_t* shown, const uint8_t* mask,
                int plane) {
  uint8_t row[64];
  // The 16-bit cast wraps a page that runs past 64 KB: 0xFFF0 + 80 gives 0x0040.
  for (int y = 0; y < 240; ++y, offset = static_cast<uint16_t>(offset + 80)) {
    // For row 2 and plane 3 this is 515, and the loop takes pixels 515, 519, up to 767.
    const size_t at = static_cast<size_t>(y) * 256 + static_cast<size_t>(plane);
    for (size_t k = 0; k < 64; ++k) {
      const size_t q = at + 4 * k;
      // A null mask short-circuits the test, so shown may be null too; with a mask, 0x7F takes
      // shown and 0x80 takes in.
      row[k] = mask && (mask[q] & 0x80) == 0 ? shown[q] : in[q];
    }
    pc::TheMachine().vga.StoreRun(offset, row, sizeof row);
  }
}
uint8_t* PlaneView(uint16_t offset, size_t bytes) {
  return pc::TheMachine().vga.PlaneView(offset, bytes);
}

void SetVideoMode(uint8_t mode) {
  // Going back to mode 3 does not clear the flag, so a later heap overflow sets text mode again.
  if (mode != 3) graphics_set = true;
  pc::TheMachine().vga.SetMode(mode);
}

uint32_t TimeOfDay() { return pc::TheMachine().time_of_day; }
void ServiceInterrupts() { pc::ServiceInterrupts(); }

void* Allocate(size_t bytes, CodeAddress where) {
  return pc::TheMachine().memory.Allocate(bytes, where);
}
void Release(void* block) { pc::TheMachine().memory.Release(block); }
size_t LargestFree() { return pc::TheMachine().memory.LargestFree(); }

void InitMusic() { pc::TheMachine().music->Init(); }
void StartMusic(const uint8_t* module) {
  music_started = true;
  pc::TheMachine().music->Start(module);
}
void StopMusic() { pc::TheMachine().music->Stop(); }
void ReleaseMusic() { pc::TheMachine().music->Release(); }

void WriteConsole(const char* text, size_t length) {
  pc::TheMachine().console->Write({text, length});
}

int RunGuarded(int (*body)()) {
  // Cleared here so that one guarded run does not inherit the flags of an earlier one in the same
  // process.
  graphics_set = music_started = false;
  try {
    return body();
  } catch (const pc::HeapOverflow& overflow) {
    // Out of memory: leave the desktop as it was found, then report.
    pc::Machine& machine = pc::TheMachine();
    if (graphics_set) machine.vga.SetMode(3);
    if (music_started) machine.music->Stop();
    // Runs even if no music was started, so a player must be installed by then.
    machine.music->Release();
    char report[48];
    // The longest report is 32 characters plus the terminator, so it fits and n is the full
    // length.
    const int n = std::snprintf(report, sizeof report, "Runtime error 203 at %04X:%04X.\n",
                                overflow.Where.Segment, overflow.Where.Offset);
    machine.console->Write({report, static_cast<size_t>(n)});
    return 203;
  }
}

uint32_t ReadClock() { return pc::TheMachine().clock->Read(); }

bool KeyHit() {
  // The BIOS call is where pending keyboard interrupts get delivered.
  pc::ServiceInterrupts();
  // Looked at only after the interrupts, so a key the host delivers there counts in this same
  // call.
  pc::KeystrokeBuffer& keys = pc::TheMachine().keyboard;
  if (!keys.Waiting()) return false;  // service 11h
  keys.Read();                        // service 10h
  return true;
}

}  // namespace platform
