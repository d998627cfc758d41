#pragma once
// What a key press on the desktop means to the PC: a keystroke for the BIOS
// buffer (set-1 scan code and ASCII, as int 16h function 10h reports them on
// a US keyboard), one of the host's own keys, or nothing at all.
//
// Only SDL's scancode and modifier enums are used here, never an SDL call,
// so the table can be checked without a window.

#include <SDL_keycode.h>
#include <SDL_scancode.h>

#include <cstdint>

enum class KeyAction {
  kNone,              // no keystroke on a PC (Windows keys, media keys, Pause)
  kKeystroke,         // goes to the BIOS buffer
  kToggleFullscreen,  // the host's own keys: the show never sees them
  kScreenshot,
};

struct TKeyPress {
  KeyAction Action = KeyAction::kNone;
  uint8_t Scan = 0;   // set-1 make code, or the BIOS's own code for Alt/Ctrl/Shift combinations
  uint8_t Ascii = 0;  // 0 for function keys and Alt combinations, E0h for the grey keys
};

// A key went down (`repeat`: held down, typematic). `mods` is SDL's modifier
// state at that moment, lock keys included. Shift, Ctrl, Alt and the lock keys
// come back as keystrokes with their own make codes (2Ah, 36h, 1Dh, 38h, 3Ah,
// 45h, 46h), which the BIOS buffer refuses to store, as it does on a PC.
TKeyPress TranslateKey(SDL_Scancode code, uint16_t mods, bool repeat);
