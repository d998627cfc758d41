// The picture source language: a picture or a TArtError. The work budget is
// smaller than the tool's so that each input runs in milliseconds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/art/art_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    RenderSource(std::string(reinterpret_cast<const char*>(data), size), "fuzz.art", 2e6);
  } catch (const TArtError&) {
  }
  return 0;
}
