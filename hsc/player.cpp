#include "hsc/player.h"

namespace hsc {

namespace {

constexpr size_t kInstrumentBytes = 12;
constexpr size_t kOrderAt = 128 * kInstrumentBytes;
constexpr size_t kOrderCount = 51;
constexpr size_t kPatternAt = kOrderAt + kOrderCount;
constexpr size_t kPatternBytes = 64 * 9 * 2;
constexpr size_t kMaxPatterns = 50;

constexpr uint8_t kOperator[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};
constexpr uint16_t kFNumber[12] = {0x16B, 0x181, 0x198, 0x1B0, 0x1CA, 0x1E5,
                                   0x202, 0x220, 0x241, 0x263, 0x287, 0x2AE};

// Key-scale bits are stored with bit 7 flipped where bit 6 is set.
uint8_t Level(uint8_t stored) { return static_cast<uint8_t>(stored ^ ((stored & 0x40) << 1)); }

}  // namespace

Player::Player(Opl& opl) : opl_(opl) {}

const uint8_t* Player::InstrumentData(uint8_t n) const {
  return module_ + static_cast<size_t>(n & 0x7F) * kInstrumentBytes;
}

uint8_t Player::OrderEntry(uint8_t order) const {
  if (order >= kOrderCount) return 0xFF;
  const uint8_t entry = module_[kOrderAt + order];
  if ((entry & 0x7F) > 0x31) return 0xFF;
  if (!(entry & 0x80) && entry >= patterns_) return 0xFF;
  return entry;
}

void Player::Start(const uint8_t* module, size_t size) {
  module_ = nullptr;
  if (module == nullptr || size < kPatternAt + kPatternBytes) return;
  module_ = module;
  patterns_ = (size - kPatternAt) / kPatternBytes;
  if (patterns_ > kMaxPatterns) patterns_ = kMaxPatterns;
  for (Channel& c : channels_) c = Channel{};
  order_ = 0;
  row_ = 0;
  speed_ = 2;
  delay_ = 1;
  fade_in_ = 0;
  mode6_ = false;
  bd_ = 0;
  looped_ = false;

  opl_.Write(0x01, 0x20);
  opl_.Write(0x08, 0x80);
  opl_.Write(0xBD, 0x00);
  for (uint8_t ch = 0; ch < 9; ++ch) {
    opl_.Write(static_cast<uint8_t>(0xB0 + ch), 0x00);
    SetInstrument(ch, ch);
  }
}

void Player::SetInstrument(uint8_t ch, uint8_t n) {
  const uint8_t* ins = InstrumentData(n);
  const uint8_t op = kOperator[ch];
  channels_[ch].instrument = static_cast<uint8_t>(n & 0x7F);
  opl_.Write(static_cast<uint8_t>(0xC0 + ch), ins[8]);
  opl_.Write(static_cast<uint8_t>(0x23 + op), ins[0]);
  opl_.Write(static_cast<uint8_t>(0x20 + op), ins[1]);
  opl_.Write(static_cast<uint8_t>(0x63 + op), ins[4]);
  opl_.Write(static_cast<uint8_t>(0x60 + op), ins[5]);
  opl_.Write(static_cast<uint8_t>(0x83 + op), ins[6]);
  opl_.Write(static_cast<uint8_t>(0x80 + op), ins[7]);
  opl_.Write(static_cast<uint8_t>(0xE3 + op), ins[9]);
  opl_.Write(static_cast<uint8_t>(0xE0 + op), ins[10]);
  opl_.Write(static_cast<uint8_t>(0x43 + op), Level(ins[2]));
  opl_.Write(static_cast<uint8_t>(0x40 + op), Level(ins[3]));
}

void Player::SetCarrier(uint8_t ch, uint8_t level) {
  const uint8_t* ins = InstrumentData(channels_[ch].instrument);
  opl_.Write(static_cast<uint8_t>(0x43 + kOperator[ch]),
             static_cast<uint8_t>((Level(ins[2]) & 0xC0) | (level & 0x3F)));
}

void Player::SetModulator(uint8_t ch, uint8_t level) {
  const uint8_t* ins = InstrumentData(channels_[ch].instrument);
  opl_.Write(static_cast<uint8_t>(0x40 + kOperator[ch]),
             static_cast<uint8_t>((Level(ins[3]) & 0xC0) | (level & 0x3F)));
}

bool Player::Additive(uint8_t ch) const {
  return (InstrumentData(channels_[ch].instrument)[8] & 1) != 0;
}

void Player::WriteFreq(uint8_t ch) {
  const Channel& c = channels_[ch];
  opl_.Write(static_cast<uint8_t>(0xA0 + ch), static_cast<uint8_t>(c.freq & 0xFF));
  opl_.Write(static_cast<uint8_t>(0xB0 + ch), c.b0);
}

void Player::Tick() {
  if (module_ == nullptr) return;
  if (--delay_ != 0) return;
  delay_ = speed_;
  Row();
}

void Player::Row() {
  uint8_t entry = OrderEntry(order_);
  if (entry == 0xFF) {
    looped_ = true;
    order_ = 0;
    entry = OrderEntry(0);
  }
  if (entry & 0x80) {
    looped_ = true;
    order_ = static_cast<uint8_t>(entry & 0x7F);
    row_ = 0;
    entry = OrderEntry(order_);
  }
  if (entry & 0x80) {
    // An order list that ends before its first pattern, or jumps onto an
    // end or another jump, has nothing more to play.
    Stop();
    return;
  }
  const uint8_t* cells = module_ + kPatternAt + entry * kPatternBytes + row_ * 18;
  bool next_order = false;
  for (uint8_t ch = 0; ch < 9; ++ch) {
    const uint8_t note = cells[ch * 2];
    const uint8_t effect = cells[ch * 2 + 1];
    Channel& c = channels_[ch];
    if (note & 0x80) {
      opl_.Write(static_cast<uint8_t>(0xB0 + ch), 0x00);
      SetInstrument(ch, effect);
      continue;
    }
    const uint8_t x = effect & 0x0F;
    int16_t slide = 0;
    switch (effect & 0xF0) {
      case 0x00:
        if (x == 1) next_order = true;
        else if (x == 3) fade_in_ = 31;
        else if (x == 5) mode6_ = true;
        else if (x == 6) mode6_ = false;
        break;
      case 0x10:
      case 0x20:
        // A slide on its own moves the sounding note; with a note it
        // shifts that note; beside a key-off it moves the silent pitch.
        slide = static_cast<int16_t>(effect & 0x10 ? x : -x);
        c.freq = static_cast<uint16_t>(c.freq + slide);
        if (note == 0) {
          // Only the F-number's two high bits are meant to change here;
          // a pitch slid past either end spills into the block and key bits.
          c.b0 = static_cast<uint8_t>((c.b0 & ~0x03) | (c.freq >> 8));
          WriteFreq(ch);
        }
        break;
      case 0x60:
        opl_.Write(static_cast<uint8_t>(0xC0 + ch),
                   static_cast<uint8_t>((InstrumentData(c.instrument)[8] & 1) | (x << 1)));
        break;
      case 0xA0:
        SetCarrier(ch, static_cast<uint8_t>(x << 2));
        break;
      case 0xB0:
        SetModulator(ch, static_cast<uint8_t>(x << 2));
        break;
      case 0xC0:
        SetCarrier(ch, static_cast<uint8_t>(x << 2));
        if (Additive(ch)) SetModulator(ch, static_cast<uint8_t>(x << 2));
        break;
      case 0xD0:
        // Dx names the order before the one that plays next: the row's
        // end moves on by one from there, as after any break.
        next_order = true;
        order_ = x;
        looped_ = true;
        break;
      case 0xF0:
        speed_ = static_cast<uint8_t>(x + 1);
        delay_ = speed_;
        break;
      default:
        break;
    }
    if (fade_in_ != 0) {
      SetCarrier(ch, static_cast<uint8_t>(fade_in_ * 2));
      if (Additive(ch))
        SetModulator(ch, static_cast<uint8_t>(fade_in_ * 2));
      else
        opl_.Write(static_cast<uint8_t>(0x40 + kOperator[ch]),
                   Level(InstrumentData(c.instrument)[3]));
    }
    if (note == 0) continue;
    if (note > 96) {
      c.b0 = static_cast<uint8_t>(c.b0 & ~0x20);
      opl_.Write(static_cast<uint8_t>(0xB0 + ch), c.b0);
      continue;
    }
    const uint8_t n = static_cast<uint8_t>(note - 1);
    const uint8_t* ins = InstrumentData(c.instrument);
    opl_.Write(static_cast<uint8_t>(0xB0 + ch), 0x00);
    c.freq = static_cast<uint16_t>(kFNumber[n % 12] + (ins[11] >> 4) + slide);
    const bool drum = mode6_ && ch >= 6;
    c.b0 = static_cast<uint8_t>((drum ? 0 : 0x20) | ((n / 12) << 2) | (c.freq >> 8));
    WriteFreq(ch);
    if (mode6_) {
      if (drum) {
        // Bass drum, hi-hat, cymbal: the key is the drum's bit in BDh,
        // cleared and set again so that the drum sounds anew.
        const uint8_t bit = ch == 6 ? 0x10 : ch == 7 ? 0x01 : 0x02;
        bd_ = static_cast<uint8_t>(bd_ & ~bit);
        opl_.Write(0xBD, bd_);
        bd_ = static_cast<uint8_t>(bd_ | bit | 0x20);
      }
      opl_.Write(0xBD, bd_);
    }
  }
  if (fade_in_ != 0) --fade_in_;
  ++row_;
  if (next_order || row_ >= 64) {
    row_ = 0;
    ++order_;
  }
}

void Player::Stop() {
  // Drums off, every key off, and both operators of every channel at their
  // quietest with the fastest release, so that no note rings on after the
  // show, whatever its instrument's envelope.
  opl_.Write(0xBD, 0x00);
  bd_ = 0;
  for (uint8_t ch = 0; ch < 9; ++ch) {
    Channel& c = channels_[ch];
    c.b0 = static_cast<uint8_t>(c.b0 & ~0x20);
    opl_.Write(static_cast<uint8_t>(0xB0 + ch), c.b0);
    const uint8_t op = kOperator[ch];
    opl_.Write(static_cast<uint8_t>(0x40 + op), 0x3F);
    opl_.Write(static_cast<uint8_t>(0x43 + op), 0x3F);
    opl_.Write(static_cast<uint8_t>(0x80 + op), 0xFF);
    opl_.Write(static_cast<uint8_t>(0x83 + op), 0xFF);
  }
  module_ = nullptr;
}

}  // namespace hsc
