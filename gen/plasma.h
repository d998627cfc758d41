#pragma once
// Plasma clouds by recursive subdivision, made once into a pool at start-up
// and handed out as a frame copy plus a colour base.

#include <cstddef>
#include <cstdint>

#include "draw/frame.h"

inline constexpr int kPlasmaSlots = 10;

extern Frame* PlasmaPool[kPlasmaSlots];
extern int16_t PlasmaTop;   // last filled slot; -1 before the pool is made
extern uint8_t LastPlasma;  // slot of the latest pick; 255 before any

// A new plasma with values Base+1 .. Base+63 over the whole frame.
void MakePlasma(Frame* frame, uint8_t base);
// Fills the pool with as many plasmas as memory allows, at most ten, and
// stops while `keep_free` bytes are still free beyond the last one.
void FillPlasmaPool(size_t keep_free = 0);
// A pool plasma other than the last one picked, plus the base.
void PickPlasma(Frame* frame, uint8_t base);
// Back to the values the program starts with (the pool's frames stay with
// the memory they came from).
void ResetPlasmaPool();
