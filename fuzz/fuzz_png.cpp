// The PNG reader on arbitrary bytes: a picture or a runtime_error, nothing else.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "support/indexed_png.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const TIndexedImage image = ReadIndexedPng({data, size}, "fuzz.png");
    if (image.Pixels.size() != size_t(image.Width) * image.Height) __builtin_trap();
  } catch (const std::runtime_error&) {
  }
  return 0;
}
