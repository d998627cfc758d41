/*
 * Checks how SDL key events turn into BIOS keystrokes or into actions of the host itself. The main
 * test runs a table of events through TranslateKey and hands any resulting keystroke to a
 * pc::KeystrokeBuffer, so a row pins both the translation and whether the buffer keeps it. Two
 * smaller tests sweep the letters and digits for clashing scan codes and try scancodes at the ends
 * of SDL's range.
 */
#include "host/desktop/keymap.h"

#include <gtest/gtest.h>

#include "pc/keyboard.h"

namespace {

// One key event and what must come of it. Action and Stored are separate because a shift-state key
// is translated to a keystroke and yet refused by the buffer.
struct TKeyCase {
  const char* What;
  SDL_Scancode Code;
  uint16_t Mods;
  bool Repeat;
  KeyAction Action;
  // Compared only when Action is kKeystroke, so rows with another action leave it 0.
  uint16_t Word;    // scan << 8 | ascii, for keystrokes
  bool Stored;      // whether the BIOS buffer keeps it
};

// One-letter names keep a row of the table on one line.
constexpr auto K = KeyAction::kKeystroke;
constexpr auto N = KeyAction::kNone;
constexpr auto F = KeyAction::kToggleFullscreen;
constexpr auto S = KeyAction::kScreenshot;

// Read Word as two bytes: 0x1E61 is scan code 0x1E with ASCII 0x61, 'a'. Caps lock alone gives 'Q'
// (0x51) and caps lock with shift gives 'q' (0x71) again, since the two cancel for letters. Ctrl
// keeps the low five bits of the letter, so Ctrl+C ends in 03. The grey cursor keys end in E0
// where their keypad twins end in 00: 0x48E0 against 0x4800.
const TKeyCase kKeyCases[] = {
    {"letter", SDL_SCANCODE_A, KMOD_NONE, false, K, 0x1E61, true},
    {"shifted letter", SDL_SCANCODE_A, KMOD_LSHIFT, false, K, 0x1E41, true},
    {"caps lock letter", SDL_SCANCODE_Q, KMOD_CAPS, false, K, 0x1051, true},
    {"caps lock and shift", SDL_SCANCODE_Q, KMOD_CAPS | KMOD_RSHIFT, false, K, 0x1071, true},
    {"ctrl letter", SDL_SCANCODE_C, KMOD_LCTRL, false, K, 0x2E03, true},
    {"alt letter", SDL_SCANCODE_X, KMOD_LALT, false, K, 0x2D00, true},
    {"digit", SDL_SCANCODE_1, KMOD_NONE, false, K, 0x0231, true},
    {"caps lock leaves digits", SDL_SCANCODE_1, KMOD_CAPS, false, K, 0x0231, true},
    {"shifted digit", SDL_SCANCODE_2, KMOD_SHIFT, false, K, 0x0340, true},
    {"alt digit", SDL_SCANCODE_0, KMOD_RALT, false, K, 0x8100, true},
    {"ctrl 1 makes nothing", SDL_SCANCODE_1, KMOD_LCTRL, false, N, 0, false},
    {"space", SDL_SCANCODE_SPACE, KMOD_NONE, false, K, 0x3920, true},
    {"escape", SDL_SCANCODE_ESCAPE, KMOD_NONE, false, K, 0x011B, true},
    {"enter", SDL_SCANCODE_RETURN, KMOD_NONE, false, K, 0x1C0D, true},
    {"ctrl enter", SDL_SCANCODE_RETURN, KMOD_CTRL, false, K, 0x1C0A, true},
    {"shift tab", SDL_SCANCODE_TAB, KMOD_SHIFT, false, K, 0x0F00, true},
    {"held key repeats", SDL_SCANCODE_B, KMOD_NONE, true, K, 0x3062, true},
    {"F1", SDL_SCANCODE_F1, KMOD_NONE, false, K, 0x3B00, true},
    {"shift F10", SDL_SCANCODE_F10, KMOD_SHIFT, false, K, 0x5D00, true},
    {"F12", SDL_SCANCODE_F12, KMOD_NONE, false, K, 0x8600, true},
    {"grey up", SDL_SCANCODE_UP, KMOD_NONE, false, K, 0x48E0, true},
    {"ctrl grey left", SDL_SCANCODE_LEFT, KMOD_CTRL, false, K, 0x73E0, true},
    {"keypad 8 as cursor", SDL_SCANCODE_KP_8, KMOD_NONE, false, K, 0x4800, true},
    {"keypad 8 with num lock", SDL_SCANCODE_KP_8, KMOD_NUM, false, K, 0x4838, true},
    {"keypad 8 num lock and shift", SDL_SCANCODE_KP_8, KMOD_NUM | KMOD_SHIFT, false, K, 0x4800,
     true},
    {"keypad enter", SDL_SCANCODE_KP_ENTER, KMOD_NONE, false, K, 0xE00D, true},
    {"alt keypad digit composes", SDL_SCANCODE_KP_1, KMOD_LALT, false, N, 0, false},

    // Shift-state keys reach the buffer with their make codes and are refused.
    {"left shift", SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, false, K, 0x2A00, false},
    {"right shift", SDL_SCANCODE_RSHIFT, KMOD_RSHIFT, false, K, 0x3600, false},
    {"left ctrl", SDL_SCANCODE_LCTRL, KMOD_LCTRL, false, K, 0x1D00, false},
    {"right ctrl", SDL_SCANCODE_RCTRL, KMOD_RCTRL, false, K, 0x1D00, false},
    {"left alt", SDL_SCANCODE_LALT, KMOD_LALT, false, K, 0x3800, false},
    {"alt gr", SDL_SCANCODE_RALT, KMOD_RALT, false, K, 0x3800, false},
    {"caps lock", SDL_SCANCODE_CAPSLOCK, KMOD_NONE, false, K, 0x3A00, false},
    {"num lock", SDL_SCANCODE_NUMLOCKCLEAR, KMOD_NONE, false, K, 0x4500, false},
    {"scroll lock", SDL_SCANCODE_SCROLLLOCK, KMOD_NONE, false, K, 0x4600, false},
    {"shift held by ctrl", SDL_SCANCODE_LSHIFT, KMOD_LCTRL | KMOD_LSHIFT, false, K, 0x2A00, false},

    // Keys a DOS BIOS has no keystroke for.
    {"windows key", SDL_SCANCODE_LGUI, KMOD_LGUI, false, N, 0, false},
    {"menu key", SDL_SCANCODE_APPLICATION, KMOD_NONE, false, N, 0, false},
    {"volume key", SDL_SCANCODE_VOLUMEUP, KMOD_NONE, false, N, 0, false},
    {"pause", SDL_SCANCODE_PAUSE, KMOD_NONE, false, N, 0, false},

    // The host's own keys never reach the show, held down or not.
    {"F11", SDL_SCANCODE_F11, KMOD_NONE, false, F, 0, false},
    {"shift F11", SDL_SCANCODE_F11, KMOD_SHIFT, false, F, 0, false},
    {"F11 held", SDL_SCANCODE_F11, KMOD_NONE, true, N, 0, false},
    {"ctrl F5", SDL_SCANCODE_F5, KMOD_LCTRL, false, S, 0, false},
    {"right ctrl F5", SDL_SCANCODE_F5, KMOD_RCTRL, false, S, 0, false},
    {"ctrl F5 held", SDL_SCANCODE_F5, KMOD_LCTRL, true, N, 0, false},
    {"print screen", SDL_SCANCODE_PRINTSCREEN, KMOD_NONE, false, S, 0, false},
    {"shift print screen", SDL_SCANCODE_PRINTSCREEN, KMOD_SHIFT, false, S, 0, false},
    {"F5 alone is the show's", SDL_SCANCODE_F5, KMOD_NONE, false, K, 0x3F00, true},
    {"shift F5 is the show's", SDL_SCANCODE_F5, KMOD_SHIFT, false, K, 0x5800, true},
    {"alt enter", SDL_SCANCODE_RETURN, KMOD_LALT, false, F, 0, false},
    {"alt gr enter", SDL_SCANCODE_RETURN, KMOD_RALT, false, F, 0, false},
    {"alt keypad enter", SDL_SCANCODE_KP_ENTER, KMOD_LALT, false, F, 0, false},
    {"alt enter held", SDL_SCANCODE_RETURN, KMOD_LALT, true, N, 0, false},
};

// A failed EXPECT does not stop the loop, so one run reports all the rows that are wrong.
TEST(TranslateKey, MapsKeyEventsToBiosKeystrokes) {
  for (const TKeyCase& c : kKeyCases) {
    // Names the row in any failure below, as the checks themselves show only values.
    SCOPED_TRACE(c.What);
    const TKeyPress press = TranslateKey(c.Code, c.Mods, c.Repeat);
    EXPECT_EQ(press.Action, c.Action);
    if (c.Action == KeyAction::kKeystroke) {
      // The shift binds tighter than the or: scan 0x2E and ASCII 0x03 make 0x2E03, the form the
      // table uses.
      EXPECT_EQ(press.Scan << 8 | press.Ascii, c.Word)
          << std::hex << "got " << (press.Scan << 8 | press.Ascii);
    }

    // What the show would see: only a stored keystroke ends it.
    pc::KeystrokeBuffer keys;
    // The buffer is new for each row, so Waiting() answers for this key alone. Actions other than
    // a keystroke press nothing, which is why their rows expect Stored to be false.
    if (press.Action == KeyAction::kKeystroke) keys.Press(press.Scan, press.Ascii);
    EXPECT_EQ(keys.Waiting(), c.Stored);
  }
}

// Works without expected values: it asks only that the 36 plain keys yield keystrokes with scan
// codes of their own. The table above samples a few of these keys, so a wrong entry for another
// one can surface here.
TEST(TranslateKey, EveryLetterAndDigitMakesADistinctKeystroke) {
  // A typo in the scan code table would show up as two keys sharing a code.
  bool seen[256] = {};
  // Relies on SDL numbering these keys in one run, A to Z, then 1 to 9, then 0. Starting at 0 or
  // ending at 9 would miss keys.
  for (int code = SDL_SCANCODE_A; code <= SDL_SCANCODE_0; ++code) {
    const TKeyPress press = TranslateKey(static_cast<SDL_Scancode>(code), KMOD_NONE, false);
    // An ASSERT, because the scan code used as an index below has a meaning only for a keystroke.
    ASSERT_EQ(press.Action, KeyAction::kKeystroke) << code;
    // The int cast makes the message print a number even where the scan code is a character type.
    EXPECT_FALSE(seen[press.Scan]) << "scan code " << int(press.Scan) << " twice";
    seen[press.Scan] = true;
    // A letter or digit counted as a shift-state key would be in danger of being refused by the
    // buffer like the shift keys in the table.
    EXPECT_FALSE(pc::IsShiftStateKey(press.Scan));
  }
}

// SDL_SCANCODE_UNKNOWN is 0 and SDL_NUM_SCANCODES - 1 is the last value in SDL's range, so a
// lookup must cope with both ends and answer kNone.
TEST(TranslateKey, ScanCodesOutsideTheTableMakeNothing) {
  EXPECT_EQ(TranslateKey(SDL_SCANCODE_UNKNOWN, KMOD_NONE, false).Action, KeyAction::kNone);
  EXPECT_EQ(TranslateKey(static_cast<SDL_Scancode>(SDL_NUM_SCANCODES - 1), KMOD_NONE, false).Action,
            KeyAction::kNone);
}

}  // namespace
