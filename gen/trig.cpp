#include "gen/trig.h"

#include <cmath>
#include <numbers>

int32_t SinTable[256];
int32_t CosTable[256];

void BuildTrigTables() {
  for (int i = 0; i < 256; ++i) {
    const double a = i * 2 * std::numbers::pi / 256;
    // No entry lies near a half, so round() (halves away from zero) gives
    // the same integers as any float of 24 bits or more.
    CosTable[i] = static_cast<int32_t>(std::round(std::cos(a) * 256));
    SinTable[i] = static_cast<int32_t>(std::round(std::sin(a) * 256));
  }
}
