#include "transitions/transition.h"

#include "draw/frame_ops.h"
#include "gen/plasma.h"
#include "platform/timing.h"

TTransition::TTransition() : Finished(false), StartTime(platform::ReadClock()) {}

TPlasmaDissolve::TPlasmaDissolve() : Level(64) {
  // Plasma values 1..63 plus 64 stay below 128: the old scene everywhere.
  PickPlasma(MaskFrame, 64);
  // The copy is not part of the dissolve's time.
  StartTime = platform::ReadClock();
}

void TPlasmaDissolve::Update(int32_t elapsed) {
  if (elapsed >= kLength) {
    FillFrame(MaskFrame, 255);
    Finished = true;
    return;
  }
  // One level every 992.375 units; a pixel of plasma value P turns new when
  // P + Level reaches 128. Elapsed is below kLength here, so x 64 fits.
  const uint8_t level = static_cast<uint8_t>(elapsed * 64 / kLength + 64);
  if (level == Level) return;
  AddToFrame(MaskFrame, static_cast<uint8_t>(level - Level));
  Level = level;
}
