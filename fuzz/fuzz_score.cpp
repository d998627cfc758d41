// The score parser; what it accepts must build a module that reads back.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "tools/music/module.h"
#include "tools/music/score.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TScore score;
  try {
    score = ParseScore(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.txt");
  } catch (const std::runtime_error&) {
    return 0;
  }
  const std::vector<uint8_t> module = BuildModule(score);
  try {
    hsc::ReadModule(module);
  } catch (const std::runtime_error&) {
    __builtin_trap();  // a parsed score always makes a module
  }
  return 0;
}
