#include "scenes/text_burst.h"

#include <algorithm>
#include <cstring>

#include "draw/frame_ops.h"
#include "draw/text.h"
#include "gen/random.h"
#include "gen/trig.h"

namespace {

constexpr int32_t kBurstDuration = 10 * kSceneDuration;  // 373,740
constexpr int32_t kFlattened = 280305;  // three quarters of the duration
constexpr int32_t kSinTilt = 62, kCosTilt = 248;
// The band holds 32 characters at most (256 pixels, the range of a signed
// byte X); longer texts are cut there.
constexpr size_t kMaxChars = 32;

}  // namespace

int RoundedSquareRoot(int n) {
  int k = 0;
  while (k * k + k < n) ++k;
  return k;
}

TTextBurstScene::TTextBurstScene(Frame* target, const char* text)
    : TScene(target), LastDot(-1) {
  Duration = kBurstDuration;
  FillWords(Target->Data(), 2048, 0);
  DrawText(Target, 0, text, 7);
  const size_t chars = std::min(std::strlen(text), kMaxChars);
  const uint16_t w = static_cast<uint16_t>(8 * chars);
  const int h = w / 2;
  const int16_t r2 = static_cast<int16_t>(h * h);
  for (int column = 0; column < w; ++column) {
    const int8_t x = static_cast<int8_t>(column - h);
    bool first = true;
    int d = 0;
    for (int row = 0; row < 16; ++row) {
      if ((*Target)[static_cast<uint16_t>(row * 256 + column)] == 0) continue;
      // A text with more lit pixels than the list holds keeps the first.
      if (LastDot == kCapacity - 1) return;
      TBurstDot& dot = Dots[++LastDot];
      dot.X = x;
      dot.Y = static_cast<int8_t>(row - 8);
      if (first) {
        // Half the chord of a circle across the text: the scatter is
        // deepest in the middle column and nil at the ends.
        const int16_t rest = static_cast<int16_t>(r2 - x * x);
        d = RoundedSquareRoot(rest);
        first = false;
      }
      const int32_t z = static_cast<int32_t>(RandomInt(static_cast<uint32_t>(8 * d))) - 4 * d;
      dot.Z = static_cast<int8_t>(z);  // low eight bits, as stored
    }
  }
}

void TTextBurstScene::Update(int32_t elapsed) {
  const uint8_t a = static_cast<uint8_t>(elapsed / 372 + 18);
  const int32_t sin_a = SinTable[a], cos_a = CosTable[a];
  FillFrame(Target, 0);
  const int32_t spread = elapsed <= kFlattened ? kFlattened - elapsed : 0;
  for (int i = 0; i <= LastDot; ++i) {
    const TBurstDot& dot = Dots[i];
    // Turn about the vertical axis, then tilt by 10 steps; parallel
    // projection, four times enlarged.
    // Duration never changes from kBurstDuration; dividing by the constant
    // lets the compiler multiply instead, once per dot on every frame.
    const int32_t m = (dot.Z * spread) / kBurstDuration;
    const int32_t x1 = cos_a * dot.X + sin_a * m;
    const int32_t z1 = cos_a * m - sin_a * dot.X;
    const int32_t y2 = kCosTilt * dot.Y - ShiftDown8(z1 * kSinTilt);
    const int32_t z2 = kSinTilt * dot.Y + ShiftDown8(z1 * kCosTilt);
    const int32_t x = ShiftDown(x1, 6) + 132;
    const int32_t y = ShiftDown(y2, 6) + 122;
    PlotSquare(Target, x, y, static_cast<uint8_t>(96 - ShiftDown11(z2)));  // deeper is darker
  }
}
