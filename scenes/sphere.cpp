#include "scenes/sphere.h"

#include "draw/frame_ops.h"
#include "draw/text.h"
#include "gen/random.h"
#include "gen/trig.h"

TSphereScene::TSphereScene(Frame* target, const char* text) : TScene(target), Text(text) {
  Duration = 5 * kSceneDuration;
  for (TSphereDot& dot : Dots) {
    const uint8_t theta = static_cast<uint8_t>(RandomInt(256));
    // Latitudes -56..58 steps: no dots at the poles.
    const uint8_t phi = static_cast<uint8_t>(static_cast<int>(RandomInt(115)) - 56);
    dot.X = ShiftDown10(SinTable[theta] * CosTable[phi]);
    dot.Y = ShiftDown10(CosTable[theta] * CosTable[phi]);
    dot.Z = ShiftDown2(SinTable[phi]);
  }
}

void TSphereScene::Update(int32_t elapsed) {
  const uint8_t a = static_cast<uint8_t>(elapsed / 558);  // a step every ~30 ms
  FillFrame(Target, 66);
  if (elapsed > Duration / 2) {
    // Black rising through the green ramp: Elapsed x 64 / Duration + 32 is
    // colour 64 at half time and 96 at the end. The product is taken modulo
    // 2^32 and read as signed, so that every machine gives the same colour
    // when a clock anomaly makes Elapsed huge (up to 2^26 - 1): past 2^25
    // the product wraps negative, and the text takes whatever entry that
    // names (32 at the very largest Elapsed).
    const int32_t scaled = static_cast<int32_t>(static_cast<uint32_t>(elapsed) * 64u);
    DrawText(Target, 0, Text, static_cast<uint8_t>(scaled / Duration + 32));
  }
  const int32_t s = SinTable[a], k = CosTable[a];
  for (const TSphereDot& dot : Dots) {
    // Turn by A about Z, then tilt by A about the turned X axis; show the
    // X-Z plane with Z up.
    const int32_t x1 = k * dot.X + s * dot.Y;
    const int32_t y1 = k * dot.Y - s * dot.X;
    const int32_t z1 = (s * y1) / 256 - k * dot.Z;
    const int32_t column = ShiftDown8(x1) + 120;
    const int32_t row = ShiftDown8(z1) + 128;
    Target->Put(static_cast<uint16_t>(row * 256 + column), 7);
  }
}
