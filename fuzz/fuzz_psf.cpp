// The console font reader, and the conversion of what it accepts.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "tools/font/psf_font.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const TPsfFont font = ParsePsf(std::vector<uint8_t>(data, data + size), "fuzz.psf");
    std::vector<uint8_t> missing;
    ConvertToCp866(font, "fuzz.psf", &missing);
  } catch (const std::runtime_error&) {
  }
  return 0;
}
