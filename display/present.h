#pragma once
// Presenting frames: each presentation writes the next of three video pages
// and then makes it the one on screen. (ShowFrame is the verb, "present
// this frame"; ShownFrame in draw/frame.h is the noun, the frame of the
// scene on screen, and the one the sequencer presents while it holds.)

#include <cstdint>

#include "draw/frame.h"

// The video page rotation; byte 1 after an advance is the high byte of the
// page to write next.
extern uint32_t PageCycle;
inline constexpr uint32_t kPageCycleStart = 0xA0500000u;

// Start address of the next video page plus the 32-pixel left margin.
uint16_t NextPage();
void ShowFrame(const Frame* frame);
// IncomingFrame where the mask byte has bit 7 set, ShownFrame elsewhere.
void ShowBlend();
