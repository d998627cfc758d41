#pragma once
// The BIOS keystroke buffer: room for 15 keystrokes; a key pressed while it
// is full is dropped (the BIOS beeps). Shift, Ctrl, Alt and the lock keys
// alone change the shift state and store nothing.

#include <array>
#include <cstdint>
#include <optional>

namespace pc {

// Set-1 make codes of the keys that never make a keystroke on their own.
bool IsShiftStateKey(uint8_t scan_code);

class KeystrokeBuffer {
 public:
  static constexpr int kCapacity = 15;

  // A key went down. Returns whether a keystroke was stored.
  bool Press(uint8_t scan_code, uint8_t ascii);
  // Service 11h: is a keystroke waiting? Leaves it there.
  bool Waiting() const { return count_ > 0; }
  // Service 10h: removes and returns the oldest keystroke (scan << 8 | ascii).
  std::optional<uint16_t> Read();
  int Count() const { return count_; }
  void Clear() { head_ = count_ = 0; }

 private:
  std::array<uint16_t, kCapacity> ring_{};
  int head_ = 0;
  int count_ = 0;
};

}  // namespace pc
