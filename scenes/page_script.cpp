/*
 * Holds the show's pages of text and pictures as one flat table that TPageScene reads through
 * PageCursor. Each page scene takes its background from the header under the cursor, then draws
 * items in table order until it meets the next header, where the cursor stays for the next scene.
 * After the last entry the cursor wraps to 0, so entry 0 must be a header. The entries must number
 * exactly kPageItems: more would not compile, and fewer would leave zero-filled entries that do
 * not count as headers.
 */
#include "scenes/page_script.h"

#include "assets/assets.h"
#include "draw/cp866.h"

namespace {

// Text is converted at compile time from UTF-8 to code page 866, one byte a character. The table
// keeps only pointers, so what they point to must last as long as the table.
constexpr auto kPresents = Cp866(u8"presents");
constexpr auto kNew = Cp866(u8"new");
constexpr auto kIntro = Cp866(u8"intro");
constexpr auto kBy = Cp866(u8"by");
constexpr auto kVessick = Cp866(u8"Vessick");
constexpr auto kCalled = Cp866(u8"called...");
// Used by pages 6 and 10 at different heights, so an edit here changes both.
constexpr auto kInTheRealMode = Cp866(u8"in the Real mode");
constexpr auto kThisIntro = Cp866(u8"This intro");
constexpr auto kWasCoded = Cp866(u8"was coded");
constexpr auto kSpecialy = Cp866(u8"specialy");
constexpr auto kFor = Cp866(u8"for");
constexpr auto kCredits = Cp866(u8"Credits");
constexpr auto kCodeBy = Cp866(u8"Code by");
constexpr auto kGraphicsBy = Cp866(u8"Graphics by");
constexpr auto kOmbrel = Cp866(u8"Ombrel");
constexpr auto kMusicWasTaken = Cp866(u8"Music was taken");
constexpr auto kFromHscTunes = Cp866(u8"from HSC tunes");
constexpr auto kCollection = Cp866(u8"collection");
constexpr auto kRealCoders = Cp866(u8"Real coders");
constexpr auto kDontAfraid = Cp866(u8"don't afraid Math...");
constexpr auto kAnd64k = Cp866(u8"..and 64k limits!");
// "No animals died in the writing of this intro", one constant per line because an item carries a
// single position.
constexpr auto kNoAnimals1 = Cp866(u8"Никакие животные");
constexpr auto kNoAnimals2 = Cp866(u8"не умерли в процессе");
constexpr auto kNoAnimals3 = Cp866(u8"написания этой интры");
// "No optimisation was used in the programming".
constexpr auto kNoOptimising1 = Cp866(u8"Никакой оптимизации");
constexpr auto kNoOptimising2 = Cp866(u8"не было использовано");
constexpr auto kNoOptimising3 = Cp866(u8"при программировании");
constexpr auto kTheEnd = Cp866(u8"The End");
// "There is beer, one cannot not drink it..."
constexpr auto kBeer1 = Cp866(u8"Пиво есть,");
constexpr auto kBeer2 = Cp866(u8"его не можно не пить...");
// "To write programs you need no head, only a keyboard..." The third line comes with page 24,
// whose kContinue header keeps the first two on screen.
constexpr auto kKeyboard1 = Cp866(u8"Чтобы писать программы");
constexpr auto kKeyboard2 = Cp866(u8"голова не нужна");
constexpr auto kKeyboard3 = Cp866(u8"нужна только клавиатура...");
// "Please wait, the system is shutting down.."
constexpr auto kShutdown = Cp866(u8"Подождите, система закрывается..");

// 255, 255 is the mark IsHeader tests, so no text or picture may be placed there. The kind also
// sets how long the page before it stays: 74748 units (about 4 s) if this one is kContinue,
// otherwise 149496 (about 8 s).
constexpr TPageItem Header(uint8_t background) { return {255, 255, background, nullptr}; }
// The colour travels in Kind, where DrawPageItem looks for FBh and FDh first, so those two values
// cannot be used as text colours. The position becomes y * 256 + x: (96, 32) gives 8288.
constexpr TPageItem Text(uint8_t x, uint8_t y, uint8_t colour, const char* text) {
  return {x, y, colour, text};
}
// Takes no colour, since the marker fills the Kind field that would carry it.
constexpr TPageItem Shadowed(uint8_t x, uint8_t y, const char* text) {
  return {x, y, kShadowText, text};
}
// Data must point to a TPicture here, because DrawPageItem casts it back on the strength of
// kPicture alone and reads the size and pixels from it.
constexpr TPageItem Pic(uint8_t x, uint8_t y, int number) {
  return {x, y, kPicture, Picture(number)};
}

}  // namespace

// Background kinds: FEh continue the image on screen, F9h the tiled
// backdrop, 40h-C8h a pool plasma on that colour base, FCh the last page's
// plasma again, anything else a plain fill.
const TPageItem PageScript[kPageItems] = {
    Header(kContinue),                          // 0: page 1, over the title
    Text(96, 32, 0xFA, kPresents),
    Header(0xC0),                               // 2: page 2, blue plasma
    Text(112, 16, 0x0F, kNew),
    Text(104, 32, 0x07, kIntro),
    Pic(136, 106, 4),
    Header(kContinue),                          // 6: page 3
    Text(64, 80, 0x0F, kBy),
    Text(64, 96, 0x07, kVessick),
    Header(kContinue),                          // 9: page 4
    Text(16, 208, 0x0B, kCalled),
    Header(0x00),                               // 11: page 5, black
    Pic(26, 39, 9),
    Header(kContinue),                          // 13: page 6
    Text(70, 192, 0x0E, kInTheRealMode),
    Header(0xC0),                               // 15: page 7, blue plasma
    Text(80, 48, 0x7E, kThisIntro),
    Header(kContinue),                          // 17: page 8
    Text(84, 64, 0x74, kWasCoded),
    Header(kContinue),                          // 19: page 9
    Text(96, 112, 0x6A, kSpecialy),
    Text(136, 128, 0x6A, kFor),
    Header(kContinue),                          // 22: page 10, after the burst
    Text(70, 132, 0x0E, kInTheRealMode),
    Header(kBackdrop),                          // 24: page 11, credits
    Shadowed(100, 96, kCredits),
    Header(kBackdrop),                          // 26: page 12
    Pic(48, 80, 1),
    Shadowed(112, 88, kCodeBy),
    Shadowed(112, 104, kVessick),
    Header(kBackdrop),                          // 30: page 13
    Pic(48, 80, 2),
    Shadowed(112, 88, kGraphicsBy),
    Shadowed(112, 104, kOmbrel),
    Header(kBackdrop),                          // 34: page 14
    Pic(48, 80, 3),
    Shadowed(112, 80, kMusicWasTaken),
    Shadowed(112, 96, kFromHscTunes),
    Shadowed(112, 112, kCollection),
    Header(0x40),                               // 39: page 15, green plasma
    Text(16, 16, 0x0F, kRealCoders),
    Text(16, 32, 0x0F, kDontAfraid),
    Header(kContinue),                          // 42: page 16
    Text(96, 80, 0x0E, kAnd64k),
    Header(0x80),                               // 44: page 17, red plasma
    Pic(0, 0, 6),
    Text(96, 128, 0x0B, kNoAnimals1),
    Text(80, 144, 0x0B, kNoAnimals2),
    Text(80, 160, 0x0B, kNoAnimals3),
    Header(kSamePlasma),                        // 49: page 18, same plasma
    Pic(0, 0, 6),
    Text(84, 128, 0x0E, kNoOptimising1),
    Text(80, 144, 0x0E, kNoOptimising2),
    Text(80, 160, 0x0E, kNoOptimising3),
    Header(0x00),                               // 54: page 19, black
    Text(100, 96, 0x06, kTheEnd),
    Header(0x00),                               // 56: page 20, black only
    Header(0xA0),                               // 57: page 21, plasma
    Text(88, 32, 0x06, kBeer1),
    Text(40, 48, 0x06, kBeer2),
    Pic(37, 144, 8),
    Header(0x00),                               // 61: page 22, black only
    Header(0xA0),                               // 62: page 23, plasma
    Text(40, 32, 0x06, kKeyboard1),
    Text(68, 48, 0x06, kKeyboard2),
    Header(kContinue),                          // 65: page 24
    Text(32, 64, 0x0E, kKeyboard3),
    Pic(0, 104, 7),
    Header(0x00),                               // 68: page 25, black only
    Header(0x00),                               // 69: page 26, black
    Text(0, 96, 0x06, kShutdown),
    Header(0x00),                               // 71: closing header
};
