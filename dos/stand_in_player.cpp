// Stand-in for the HSC player until it lands: the chip set up and kept
// silent.

#include "hsc/player.h"

namespace hsc {

Player::Player(Opl& opl) : opl_(opl) {}

void Player::Start(const uint8_t* module, size_t) {
  module_ = module;
  for (int reg = 1; reg < 0xF6; ++reg) opl_.Write(static_cast<uint8_t>(reg), 0);
}

void Player::Tick() {}

void Player::Stop() {
  for (uint8_t ch = 0; ch < 9; ++ch) opl_.Write(static_cast<uint8_t>(0xB0 + ch), 0);
  module_ = nullptr;
}

}  // namespace hsc
