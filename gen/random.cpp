#include "gen/random.h"

namespace {
// A 32-bit linear congruential generator (multiplier 134775813, increment
// 1): small, fast and the same on every machine, so a seed replays a show.
uint32_t RandSeed = 0;

uint32_t NextRandom() {
  RandSeed = RandSeed * 134775813u + 1u;
  return RandSeed;
}
}  // namespace

void Randomize(uint32_t seed) { RandSeed = seed; }

uint32_t RandomInt(uint32_t n) {
  // The high bits of an LCG are its good ones: scale rather than take a
  // remainder.
  return static_cast<uint32_t>((static_cast<uint64_t>(NextRandom()) * n) >> 32);
}

double RandomReal() { return NextRandom() / 4294967296.0; }
