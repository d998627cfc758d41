// Any bytes as a module: our player must stay within them whatever they
// hold, and where AdPlug's player can play them too, write what it writes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hsc/tests/reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the input's size lets AddressSanitizer see a read
  // past the end.
  const std::vector<uint8_t> module(data, data + size);
  constexpr int32_t kTicks = 3000;
  if (!hsc_test::ReferenceReadsWithin(module)) {
    hsc_test::PlayOurs(module, kTicks);
    return 0;
  }
  bool loaded = false;
  const hsc_test::Log reference = hsc_test::PlayReference(module, kTicks, &loaded);
  const hsc_test::Log ours = hsc_test::PlayOurs(module, loaded ? reference.ticks : kTicks);
  if (!loaded) return 0;
  const std::string difference = hsc_test::FirstDifference(reference, ours);
  if (!difference.empty()) {
    std::fprintf(stderr, "our player differs from AdPlug's: %s\n", difference.c_str());
    std::abort();
  }
  return 0;
}
