/*
 * Keeps keystrokes first in, first out in a ring: Press fills the slot behind the newest, Read
 * takes from head_, and both wrap by modulo.
 */
#include "pc/keyboard.h"

namespace pc {

bool IsShiftStateKey(uint8_t scan_code) {
  switch (scan_code) {
    case 0x2A:  // left Shift
    case 0x36:  // right Shift
    case 0x1D:  // Ctrl
    case 0x38:  // Alt
    case 0x3A:  // Caps Lock
    case 0x45:  // Num Lock
    case 0x46:  // Scroll Lock
      return true;
    default:
      return false;
  }
}

bool KeystrokeBuffer::Press(uint8_t scan_code, uint8_t ascii) {
  if (IsShiftStateKey(scan_code) || count_ == kCapacity) return false;
  // With head_ 13 and count_ 4 the slot is 17 % 15 = 2.
  ring_[(head_ + count_) % kCapacity] = static_cast<uint16_t>(scan_code << 8 | ascii);
  ++count_;
  return true;
}

std::optional<uint16_t> KeystrokeBuffer::Read() {
  if (count_ == 0) return std::nullopt;
  const uint16_t key = ring_[head_];
  head_ = (head_ + 1) % kCapacity;
  --count_;
  return key;
}

}  // namespace pc
