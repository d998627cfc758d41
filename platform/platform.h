#pragma once
// The machine as the show's own code sees it: the port and video-window
// accesses, the BIOS video and keyboard services, the clock, conventional
// memory, the music player and the console. Two machines implement these
// calls, chosen when the program is linked: the software PC of pc/ that the
// desktop, capture and web hosts drive, and the real PC of dos/.
//
// Everything here compiles freestanding (no exceptions, no library beyond
// fixed-width types), so that the show builds for real mode unchanged.

#include <cstddef>
#include <cstdint>

namespace platform {

// Port I/O. A 16-bit write sends the low byte to the port and the high
// byte to port + 1: an index/data pair such as 3C4h/3C5h in one instruction.
void Out8(uint16_t port, uint8_t value);
void Out16(uint16_t port, uint16_t value);
uint8_t In8(uint16_t port);

// Stores through the 64 KB video window at A000h, offsets wrapping at 64 KB.
void Store16(uint16_t offset, uint16_t value);
// One plane's share of a frame stored into a video page, in the planes the Map
// Mask enables: 240 rows of 64 addresses, 80 apart from `offset`, row y
// taking the frame's pixels y*256 + 4k + plane, k = 0..63. Without a mask
// (`shown` and `mask` null) from `in`; with one, the blend: `in` where bit 7
// of the mask byte is set, `shown` elsewhere. Each machine in its fastest
// way.
void StorePlane(uint16_t offset, const uint8_t* in, const uint8_t* shown, const uint8_t* mask,
                int plane);
// A write view of `bytes` video addresses from `offset` in the one plane
// the Map Mask enables now, valid for as long as the machine lives and the
// other planes' views with it, so that a video page can be filled in one pass
// over all four planes. Null where the machine cannot give such a view (the
// real VGA, where every plane sits behind the same addresses): then the
// planes are stored one at a time.
uint8_t* PlaneView(uint16_t offset, size_t bytes);

// BIOS video service 00h: mode 13h, or 3 for the text screen.
void SetVideoMode(uint8_t mode);

// The BIOS time of day, in timer ticks since midnight.
uint32_t TimeOfDay();
// Lets pending interrupts be delivered, for a long computation that polls
// no keyboard (the plasma pool).
void ServiceInterrupts();

// Where in the program a request for memory was made: the code address
// (segment:offset) that the run-time error report names.
struct CodeAddress {
  uint16_t Segment = 0;
  uint16_t Offset = 0;
};

// Conventional memory. Allocate returns `bytes` of uninitialised memory;
// a request that does not fit never returns: it is run-time error 203, the
// heap overflow, and ends the program (see RunGuarded).
void* Allocate(size_t bytes, CodeAddress where);
void Release(void* block);
// The largest request that would succeed now.
size_t LargestFree();

// The FM music player's four operations. Between StartMusic and StopMusic
// it plays by itself from the timer tick and only reads the module.
void InitMusic();
void StartMusic(const uint8_t* module);
void StopMusic();
void ReleaseMusic();

// Text to the console (standard output).
void WriteConsole(const char* text, size_t length);

// Runs the program's body and returns its exit status. If memory runs out
// on the way, the machine leaves text mode and the music as they were found
// (text mode again if the body had set a graphics mode, the music stopped
// if it had started), writes "Runtime error 203 at SSSS:OOOO." and the
// status is 203.
int RunGuarded(int (*body)());

// Objects that live in conventional memory: `new (where) T(...)` names the
// request for the run-time error report, and delete gives the memory back.
class TBudgetObject {
 public:
  static void* operator new(size_t bytes, CodeAddress where) { return Allocate(bytes, where); }
  static void operator delete(void* block, CodeAddress) { Release(block); }
  static void operator delete(void* block) { Release(block); }
};

}  // namespace platform
