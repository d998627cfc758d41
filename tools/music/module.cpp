/*
 * Splits the raw bytes of a module into instruments, orders and pattern cells, and names a note
 * byte by its pitch. The size is checked before anything is read, so the offsets used afterwards
 * stay inside the span.
 */
#include "tools/music/module.h"

#include <stdexcept>
#include <string>

namespace hsc {

TModule ReadModule(std::span<const uint8_t> bytes) {
  const std::size_t size = bytes.size();
  if (size < static_cast<std::size_t>(kPatternOffset + kPatternBytes) ||
      (size - kPatternOffset) % kPatternBytes != 0)
    throw std::runtime_error("module of " + std::to_string(size) +
                             " bytes: not 1587 bytes plus whole patterns");
  TModule m;
  for (int i = 0; i < kInstrumentCount; ++i)
    for (int b = 0; b < kInstrumentBytes; ++b)
      m.Instruments[i][b] = bytes[i * kInstrumentBytes + b];
  const std::size_t patterns = (size - kPatternOffset) / kPatternBytes;
  for (int i = 0; i < kOrderBytes; ++i) {
    const uint8_t entry = bytes[kOrderOffset + i];
    // Stopping here keeps each entry of Orders a valid index into Patterns, which PlayThrough
    // relies on when it looks patterns up unchecked.
    if (entry >= patterns) break;
    m.Orders.push_back(entry);
  }
  m.Patterns.resize(patterns);
  for (std::size_t p = 0; p < patterns; ++p)
    for (int c = 0; c < kRows * kChannels; ++c) {
      const std::size_t at = kPatternOffset + p * kPatternBytes + c * 2;
      m.Patterns[p][c] = {bytes[at], bytes[at + 1]};
    }
  return m;
}

std::string NoteName(uint8_t note) {
  static const char* const kSemitone[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                            "F#", "G-", "G#", "A-", "A#", "B-"};
  if (note == kKeyOff) return "off";
  if (note == kNoNote || note > kHighestNote) return "---";
  // Byte 57 gives 57 % 12 = 9 and 57 / 12 = 4, hence "A-4".
  return std::string(kSemitone[note % 12]) + static_cast<char>('0' + note / 12);
}

}  // namespace hsc
