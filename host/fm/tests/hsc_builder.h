#pragma once
// Builds HSC modules in memory for the tests: 128 instruments of 12 bytes,
// 51 order bytes, then 64 rows x 9 channels of (note, effect) per pattern.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class HscBuilder {
 public:
  static constexpr size_t kInstrumentBytes = 128 * 12;
  static constexpr size_t kOrderBytes = 51;
  static constexpr size_t kPatternBytes = 64 * 9 * 2;

  explicit HscBuilder(int patterns)
      : bytes_(kInstrumentBytes + kOrderBytes + patterns * kPatternBytes) {
    for (size_t i = 0; i < kOrderBytes; ++i) bytes_[kInstrumentBytes + i] = 0xFF;
  }

  HscBuilder& Instrument(int n, const std::array<uint8_t, 12>& data) {
    for (int i = 0; i < 12; ++i) bytes_[n * 12 + i] = data[i];
    return *this;
  }
  HscBuilder& Orders(const std::vector<uint8_t>& orders) {
    for (size_t i = 0; i < orders.size(); ++i) bytes_[kInstrumentBytes + i] = orders[i];
    return *this;
  }
  // `note`: 1-based semitone (12 per octave), 7Fh a key-off, 0 none;
  // with bit 7 set the effect byte names an instrument instead.
  HscBuilder& Cell(int pattern, int row, int channel, uint8_t note, uint8_t effect) {
    const size_t at =
        kInstrumentBytes + kOrderBytes + pattern * kPatternBytes + (row * 9 + channel) * 2;
    bytes_[at] = note;
    bytes_[at + 1] = effect;
    return *this;
  }

  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};
