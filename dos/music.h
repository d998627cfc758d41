#pragma once
// The music on the real PC: our HSC player on an OPL2 at ports 388h/389h,
// stepped from the timer interrupt at the BIOS's 18.2 Hz.

#include <cstdint>

namespace dos {

// Looks for the chip by its timer test; without one the show is silent.
void InitMusic();
// Hooks interrupt 8 and starts the tune from order 0.
void StartMusic(const uint8_t* module);
// Gives interrupt 8 back to the BIOS, then silences every channel.
void StopMusic();
void ReleaseMusic();

// What the tests read back after a show.
bool ChipFound();
bool TimerHooked();
// Whether the code running is the timer interrupt's music tick.
bool InTimerTick();

}  // namespace dos
