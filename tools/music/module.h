#pragma once
// The layout of an HSC-Tracker module as the show's player reads it, and a
// reader that splits a module into its parts.
//
//   0     128 instruments of 12 bytes
//   1536  51 bytes of order list: pattern numbers, FFh ends the list
//   1587  patterns of 64 rows x 9 channels x 2 bytes (note byte, effect byte)

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace hsc {

inline constexpr int kInstrumentCount = 128;
inline constexpr int kInstrumentBytes = 12;
inline constexpr int kOrderOffset = kInstrumentCount * kInstrumentBytes;  // 1536
inline constexpr int kOrderBytes = 51;
inline constexpr int kPatternOffset = kOrderOffset + kOrderBytes;  // 1587
inline constexpr int kRows = 64;
inline constexpr int kChannels = 9;
inline constexpr int kPatternBytes = kRows * kChannels * 2;  // 1152
// The show's module holds nine patterns; the order area ends with FFh, so at
// most 50 orders fit in it.
inline constexpr int kMaxPatterns = 9;
inline constexpr int kMaxOrders = kOrderBytes - 1;
inline constexpr uint8_t kOrderEnd = 0xFF;

// Note bytes 1..96, 7Fh key off, and with bit 7 set the cell loads the
// instrument named by its effect byte. The player plays note byte n as block
// (n - 1) / 12 with the F-number of semitone (n - 1) % 12 from its table, and
// that table's C (16Bh) sounds as C sharp, 10 cents flat (275.4 Hz at block
// 4): every note sounds a semitone above its place in the table. Notes are
// named by the pitch heard, so note byte n is the pitch n semitones above
// C-0: A-4 (440 Hz, less 10 cents) is byte 57, and the range is C#0..C-8.
inline constexpr uint8_t kNoNote = 0x00;
inline constexpr uint8_t kKeyOff = 0x7F;
inline constexpr uint8_t kInstrumentFlag = 0x80;
inline constexpr int kHighestNote = 8 * 12;  // note byte 96 sounds as C-8

// Operator register offsets of the nine melodic channels.
inline constexpr std::array<uint8_t, kChannels> kOperatorOffset = {
    0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};

// The player's F-numbers for the twelve semitones, from C.
inline constexpr std::array<uint16_t, 12> kFNumber = {
    0x16B, 0x181, 0x198, 0x1B0, 0x1CA, 0x1E5,
    0x202, 0x220, 0x241, 0x263, 0x287, 0x2AE};

struct TCell {
  uint8_t Note = kNoNote;
  uint8_t Effect = 0;
  bool operator==(const TCell&) const = default;
};

using TPatternCells = std::array<TCell, kRows * kChannels>;  // row-major

struct TModule {
  std::array<std::array<uint8_t, kInstrumentBytes>, kInstrumentCount>
      Instruments{};                   // as stored in the file
  std::vector<uint8_t> Orders;         // entries before the end of the list
  std::vector<TPatternCells> Patterns;
};

// Splits a module into its parts. The size must be 1587 bytes plus a whole
// number (at least one) of patterns. The order list ends at the first entry
// that names no stored pattern (FFh among them), as in the player.
// Throws std::runtime_error on a malformed module.
TModule ReadModule(std::span<const uint8_t> bytes);

// The key-scale bits of bytes 2 and 3 are stored with bit 7 flipped when
// bit 6 is set; the player undoes this on loading. The mapping is its own
// inverse, so it turns a register value into a stored byte and back.
constexpr uint8_t SwapKeyScale(uint8_t b) {
  return static_cast<uint8_t>(b ^ ((b & 0x40) << 1));
}

// The pitch a note byte sounds as, "C-4" or "C#4"; "off", or "---" for the
// other bytes below 80h.
std::string NoteName(uint8_t note);

}  // namespace hsc
