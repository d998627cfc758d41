// A program that leaks on purpose, built with the desktop program's leak
// suppressions: under LeakSanitizer it must fail, showing that the
// suppressions cover the system library's leak and not this one.

#include <cstdio>

int* volatile kept = nullptr;

int main() {
  kept = new int[64];
  kept = nullptr;  // the only pointer gone: a leak
  std::puts("leaked 256 bytes");
  return 0;
}
