/*
 * Translates an SDL key press into the scan code and ASCII pair a PC BIOS would store, or into an
 * action of the host. A constant table holds one row per key with a word for each modifier case,
 * and an index built at compile time finds the row by SDL scancode. TranslateKey tries the host's
 * own keys first, then the shift-state keys, then the table. Nothing here keeps state: modifiers
 * and lock keys come in with each call.
 */
#include "host/desktop/keymap.h"

#include <array>

namespace {

// A keystroke word as int 16h returns it: scan code high, ASCII low.
constexpr uint16_t kNoKey = 0xFFFF;  // the BIOS stores nothing for this combination

// Tested as bits in TranslateKey; a row with neither bit ignores both lock keys.
enum RowFlags : uint8_t {
  kPlainRow = 0,
  kCapsRow = 1,  // a letter: Caps Lock swaps the plain and shifted words
  kNumRow = 2,   // a keypad digit: Num Lock swaps the cursor and digit words
};

// The four words are complete keystrokes, not changes to Plain, so a row can give a different scan
// code per modifier: Tab is 0x0F09 plain but 0x9400 with Ctrl. A combination that makes no
// keystroke holds kNoKey.
struct TKeyRow {
  SDL_Scancode Code;
  uint16_t Plain, Shift, Ctrl, Alt;
  uint8_t Flags;
};

// Derives a letter's row from its scan code and lowercase ASCII, which must be 'a' to 'z' for the
// subtractions to hold. For A, scan 0x1E and 'a' (0x61) give 0x1E61 plain, 0x1E41 ('A') shifted,
// 0x1E01 (control-A) with Ctrl, and 0x1E00 with Alt, where the ASCII byte is zero.
constexpr TKeyRow Letter(SDL_Scancode code, uint8_t scan, char lower) {
  const uint16_t s = static_cast<uint16_t>(scan << 8);
  const uint8_t c = static_cast<uint8_t>(lower);
  return {code, static_cast<uint16_t>(s | c), static_cast<uint16_t>(s | (c - 0x20)),
          static_cast<uint16_t>(s | (c - 0x60)), s, kCapsRow};
}

// Builds the row of function key n, from 1 to 12; the ASCII byte is zero in all four words.
constexpr TKeyRow Function(SDL_Scancode code, int n) {
  // F1-F10 have their scan codes in a row, and each modifier has a row of
  // its own; F11 and F12 came with the enhanced keyboard and live higher up.
  if (n <= 10) {
    // F3 has i = 2, so its words are 0x3D00, 0x5600 with Shift, 0x6000 with Ctrl and 0x6A00 with
    // Alt.
    const int i = n - 1;
    return {code, static_cast<uint16_t>((0x3B + i) << 8), static_cast<uint16_t>((0x54 + i) << 8),
            static_cast<uint16_t>((0x5E + i) << 8), static_cast<uint16_t>((0x68 + i) << 8),
            kPlainRow};
  }
  // Here each modifier's pair of codes follows the last one: F12 has i = 1 and gets 0x8600,
  // 0x8800, 0x8A00 and 0x8C00.
  const int i = n - 11;
  return {code, static_cast<uint16_t>((0x85 + i) << 8), static_cast<uint16_t>((0x87 + i) << 8),
          static_cast<uint16_t>((0x89 + i) << 8), static_cast<uint16_t>((0x8B + i) << 8),
          kPlainRow};
}

// The keys of a US keyboard. Grey cursor keys report E0h as their ASCII,
// which is how a program tells them from the keypad's; Alt with a keypad
// digit makes no keystroke, because the BIOS is composing a character code
// that it stores only when Alt goes up.
constexpr TKeyRow kKeyRows[] = {
    Letter(SDL_SCANCODE_A, 0x1E, 'a'), Letter(SDL_SCANCODE_B, 0x30, 'b'),
    Letter(SDL_SCANCODE_C, 0x2E, 'c'), Letter(SDL_SCANCODE_D, 0x20, 'd'),
    Letter(SDL_SCANCODE_E, 0x12, 'e'), Letter(SDL_SCANCODE_F, 0x21, 'f'),
    Letter(SDL_SCANCODE_G, 0x22, 'g'), Letter(SDL_SCANCODE_H, 0x23, 'h'),
    Letter(SDL_SCANCODE_I, 0x17, 'i'), Letter(SDL_SCANCODE_J, 0x24, 'j'),
    Letter(SDL_SCANCODE_K, 0x25, 'k'), Letter(SDL_SCANCODE_L, 0x26, 'l'),
    Letter(SDL_SCANCODE_M, 0x32, 'm'), Letter(SDL_SCANCODE_N, 0x31, 'n'),
    Letter(SDL_SCANCODE_O, 0x18, 'o'), Letter(SDL_SCANCODE_P, 0x19, 'p'),
    Letter(SDL_SCANCODE_Q, 0x10, 'q'), Letter(SDL_SCANCODE_R, 0x13, 'r'),
    Letter(SDL_SCANCODE_S, 0x1F, 's'), Letter(SDL_SCANCODE_T, 0x14, 't'),
    Letter(SDL_SCANCODE_U, 0x16, 'u'), Letter(SDL_SCANCODE_V, 0x2F, 'v'),
    Letter(SDL_SCANCODE_W, 0x11, 'w'), Letter(SDL_SCANCODE_X, 0x2D, 'x'),
    Letter(SDL_SCANCODE_Y, 0x15, 'y'), Letter(SDL_SCANCODE_Z, 0x2C, 'z'),

    {SDL_SCANCODE_1, 0x0231, 0x0221, kNoKey, 0x7800, kPlainRow},
    {SDL_SCANCODE_2, 0x0332, 0x0340, 0x0300, 0x7900, kPlainRow},
    {SDL_SCANCODE_3, 0x0433, 0x0423, kNoKey, 0x7A00, kPlainRow},
    {SDL_SCANCODE_4, 0x0534, 0x0524, kNoKey, 0x7B00, kPlainRow},
    {SDL_SCANCODE_5, 0x0635, 0x0625, kNoKey, 0x7C00, kPlainRow},
    {SDL_SCANCODE_6, 0x0736, 0x075E, 0x071E, 0x7D00, kPlainRow},
    {SDL_SCANCODE_7, 0x0837, 0x0826, kNoKey, 0x7E00, kPlainRow},
    {SDL_SCANCODE_8, 0x0938, 0x092A, kNoKey, 0x7F00, kPlainRow},
    {SDL_SCANCODE_9, 0x0A39, 0x0A28, kNoKey, 0x8000, kPlainRow},
    {SDL_SCANCODE_0, 0x0B30, 0x0B29, kNoKey, 0x8100, kPlainRow},
    {SDL_SCANCODE_MINUS, 0x0C2D, 0x0C5F, 0x0C1F, 0x8200, kPlainRow},
    {SDL_SCANCODE_EQUALS, 0x0D3D, 0x0D2B, kNoKey, 0x8300, kPlainRow},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A5B, 0x1A7B, 0x1A1B, 0x1A00, kPlainRow},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B5D, 0x1B7D, 0x1B1D, 0x1B00, kPlainRow},
    {SDL_SCANCODE_BACKSLASH, 0x2B5C, 0x2B7C, 0x2B1C, 0x2B00, kPlainRow},
    {SDL_SCANCODE_NONUSHASH, 0x2B5C, 0x2B7C, 0x2B1C, 0x2B00, kPlainRow},
    {SDL_SCANCODE_SEMICOLON, 0x273B, 0x273A, kNoKey, 0x2700, kPlainRow},
    {SDL_SCANCODE_APOSTROPHE, 0x2827, 0x2822, kNoKey, 0x2800, kPlainRow},
    {SDL_SCANCODE_GRAVE, 0x2960, 0x297E, kNoKey, 0x2900, kPlainRow},
    {SDL_SCANCODE_COMMA, 0x332C, 0x333C, kNoKey, 0x3300, kPlainRow},
    {SDL_SCANCODE_PERIOD, 0x342E, 0x343E, kNoKey, 0x3400, kPlainRow},
    {SDL_SCANCODE_SLASH, 0x352F, 0x353F, kNoKey, 0x3500, kPlainRow},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x565C, 0x567C, kNoKey, 0x5600, kPlainRow},

    {SDL_SCANCODE_RETURN, 0x1C0D, 0x1C0D, 0x1C0A, 0x1C00, kPlainRow},
    {SDL_SCANCODE_ESCAPE, 0x011B, 0x011B, 0x011B, 0x0100, kPlainRow},
    {SDL_SCANCODE_BACKSPACE, 0x0E08, 0x0E08, 0x0E7F, 0x0E00, kPlainRow},
    {SDL_SCANCODE_TAB, 0x0F09, 0x0F00, 0x9400, 0xA500, kPlainRow},
    {SDL_SCANCODE_SPACE, 0x3920, 0x3920, 0x3920, 0x3920, kPlainRow},

    Function(SDL_SCANCODE_F1, 1), Function(SDL_SCANCODE_F2, 2),
    Function(SDL_SCANCODE_F3, 3), Function(SDL_SCANCODE_F4, 4),
    Function(SDL_SCANCODE_F5, 5), Function(SDL_SCANCODE_F6, 6),
    Function(SDL_SCANCODE_F7, 7), Function(SDL_SCANCODE_F8, 8),
    Function(SDL_SCANCODE_F9, 9), Function(SDL_SCANCODE_F10, 10),
    Function(SDL_SCANCODE_F11, 11), Function(SDL_SCANCODE_F12, 12),

    {SDL_SCANCODE_INSERT, 0x52E0, 0x52E0, 0x92E0, 0xA200, kPlainRow},
    {SDL_SCANCODE_HOME, 0x47E0, 0x47E0, 0x77E0, 0x9700, kPlainRow},
    {SDL_SCANCODE_PAGEUP, 0x49E0, 0x49E0, 0x84E0, 0x9900, kPlainRow},
    {SDL_SCANCODE_DELETE, 0x53E0, 0x53E0, 0x93E0, 0xA300, kPlainRow},
    {SDL_SCANCODE_END, 0x4FE0, 0x4FE0, 0x75E0, 0x9F00, kPlainRow},
    {SDL_SCANCODE_PAGEDOWN, 0x51E0, 0x51E0, 0x76E0, 0xA100, kPlainRow},
    {SDL_SCANCODE_RIGHT, 0x4DE0, 0x4DE0, 0x74E0, 0x9D00, kPlainRow},
    {SDL_SCANCODE_LEFT, 0x4BE0, 0x4BE0, 0x73E0, 0x9B00, kPlainRow},
    {SDL_SCANCODE_DOWN, 0x50E0, 0x50E0, 0x91E0, 0xA000, kPlainRow},
    {SDL_SCANCODE_UP, 0x48E0, 0x48E0, 0x8DE0, 0x9800, kPlainRow},

    {SDL_SCANCODE_KP_DIVIDE, 0xE02F, 0xE02F, 0x9500, 0xA400, kPlainRow},
    {SDL_SCANCODE_KP_MULTIPLY, 0x372A, 0x372A, 0x9600, 0x3700, kPlainRow},
    {SDL_SCANCODE_KP_MINUS, 0x4A2D, 0x4A2D, 0x8E00, 0x4A00, kPlainRow},
    {SDL_SCANCODE_KP_PLUS, 0x4E2B, 0x4E2B, 0x9000, 0x4E00, kPlainRow},
    {SDL_SCANCODE_KP_ENTER, 0xE00D, 0xE00D, 0xE00A, 0xA600, kPlainRow},
    {SDL_SCANCODE_KP_7, 0x4700, 0x4737, 0x7700, kNoKey, kNumRow},
    {SDL_SCANCODE_KP_8, 0x4800, 0x4838, 0x8D00, kNoKey, kNumRow},
    {SDL_SCANCODE_KP_9, 0x4900, 0x4939, 0x8400, kNoKey, kNumRow},
    {SDL_SCANCODE_KP_4, 0x4B00, 0x4B34, 0x7300, kNoKey, kNumRow},
    {SDL_SCANCODE_KP_5, 0x4C00, 0x4C35, 0x8F00, kNoKey, kNumRow},
    {SDL_SCANCODE_KP_6, 0x4D00, 0x4D36, 0x7400, kNoKey, kNumRow},
    {SDL_SCANCODE_KP_1, 0x4F00, 0x4F31, 0x7500, kNoKey, kNumRow},
    {SDL_SCANCODE_KP_2, 0x5000, 0x5032, 0x9100, kNoKey, kNumRow},
    {SDL_SCANCODE_KP_3, 0x5100, 0x5133, 0x7600, kNoKey, kNumRow},
    {SDL_SCANCODE_KP_0, 0x5200, 0x5230, 0x9200, kNoKey, kNumRow},
    {SDL_SCANCODE_KP_PERIOD, 0x5300, 0x532E, 0x9300, kNoKey, kNumRow},
};

// The keys that only change the shift state. Their make codes go to the
// buffer like any other, which stores nothing for them.
uint8_t ShiftStateScan(SDL_Scancode code) {
  // Zero can mean "not one of these keys" because no make code listed here is zero. Left and right
  // Ctrl share a code, as do left and right Alt, since set 1 tells them apart only by an E0h
  // prefix, which a single byte cannot carry.
  switch (code) {
    case SDL_SCANCODE_LSHIFT: return 0x2A;
    case SDL_SCANCODE_RSHIFT: return 0x36;
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL: return 0x1D;
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT: return 0x38;
    case SDL_SCANCODE_CAPSLOCK: return 0x3A;
    case SDL_SCANCODE_NUMLOCKCLEAR: return 0x45;
    case SDL_SCANCODE_SCROLLLOCK: return 0x46;
    default: return 0;
  }
}

// Inverts the table into one pointer per SDL scancode, null where a key has no row. The order of
// kKeyRows therefore does not matter, but a scancode listed twice would silently keep the later
// row.
constexpr std::array<const TKeyRow*, SDL_NUM_SCANCODES> IndexRows() {
  std::array<const TKeyRow*, SDL_NUM_SCANCODES> index{};
  for (const TKeyRow& row : kKeyRows) index[row.Code] = &row;
  return index;
}
// Evaluated by the compiler, so a row whose scancode lies outside the array fails the build. The
// pointers stay valid because kKeyRows lives as long as the program.
constexpr auto kRowIndex = IndexRows();

// Picks out the keys the host keeps for itself. F11 and Print Screen count under any modifiers,
// while Enter needs Alt and F5 needs Ctrl; a plain F5 falls through to the table.
KeyAction HostKey(SDL_Scancode code, uint16_t mods) {
  if (code == SDL_SCANCODE_F11) return KeyAction::kToggleFullscreen;
  // KMOD_ALT covers both Alt keys, so the right one works too.
  if ((mods & KMOD_ALT) && (code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_KP_ENTER))
    return KeyAction::kToggleFullscreen;
  if (code == SDL_SCANCODE_PRINTSCREEN || (code == SDL_SCANCODE_F5 && (mods & KMOD_CTRL)))
    return KeyAction::kScreenshot;
  return KeyAction::kNone;
}

}  // namespace

// Each stage returns as soon as it recognises the key, so their order decides who gets a
// combination that two of them know. Alt+Enter, for one, has a word in the table (0x1C00), yet it
// never gets there.
TKeyPress TranslateKey(SDL_Scancode code, uint16_t mods, bool repeat) {
  // A held host key yields kNone rather than falling through: otherwise holding Alt+Enter would
  // toggle once and then feed keystrokes to the show.
  if (const KeyAction host = HostKey(code, mods); host != KeyAction::kNone)
    return {repeat ? KeyAction::kNone : host, 0, 0};
  // Answered before the modifiers are looked at, because the key's own modifier bit may already be
  // set in `mods`.
  if (const uint8_t scan = ShiftStateScan(code)) return {KeyAction::kKeystroke, scan, 0};
  // The range test has to come before the array read. Keys without a row, such as Pause, return
  // the default TKeyPress, whose action is kNone.
  if (code < 0 || code >= SDL_NUM_SCANCODES || !kRowIndex[code]) return {};

  // The BIOS looks at Alt first, then Ctrl, then Shift.
  const TKeyRow& row = *kRowIndex[code];
  uint16_t word;
  // With several modifiers held only the first match counts: Ctrl+Alt+A gives the Alt word 0x1E00,
  // and Shift is ignored alongside either.
  if (mods & KMOD_ALT) {
    word = row.Alt;
  } else if (mods & KMOD_CTRL) {
    word = row.Ctrl;
  } else {
    bool shifted = (mods & KMOD_SHIFT) != 0;
    // Lock and Shift cancel out: with Caps Lock on, A gives 0x1E41 ('A') and Shift+A gives 0x1E61
    // ('a'). Digits and punctuation lack the flag, so Caps Lock leaves them alone.
    if ((row.Flags & kCapsRow) && (mods & KMOD_CAPS)) shifted = !shifted;
    // Keypad 7 is 0x4700 (Home) with Num Lock off and 0x4737 ('7') with it on; holding Shift swaps
    // the two.
    if ((row.Flags & kNumRow) && (mods & KMOD_NUM)) shifted = !shifted;
    word = shifted ? row.Shift : row.Plain;
  }
  // Must be tested before the word is split, or Alt with a keypad digit would come out as a
  // keystroke of scan 0xFF and ASCII 0xFF.
  if (word == kNoKey) return {};
  // The narrowing cast keeps the low byte: 0x1E61 splits into scan 0x1E and ASCII 0x61.
  return {KeyAction::kKeystroke, static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
}
