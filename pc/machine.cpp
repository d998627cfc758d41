/*
 * Keeps the pointer to the installed machine that the platform calls go through, and supplies the
 * console output and time of day a host can plug into it.
 */
#include "pc/machine.h"

#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include <unistd.h>

namespace pc {

namespace {
Machine* installed = nullptr;
}

void StdoutConsole::Write(std::string_view text) {
  while (open_ && !text.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      open_ = false;
      break;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

Machine& TheMachine() {
  assert(installed && "no machine installed");
  return *installed;
}

// Scopes nest: each remembers the machine it displaced, so they must end in reverse order.
MachineScope::MachineScope(Machine& machine) : previous_(installed) {
  installed = &machine;
}

MachineScope::~MachineScope() { installed = previous_; }

void ServiceInterrupts() {
  if (installed && installed->service_interrupts) installed->service_interrupts();
}

uint32_t TimeOfDayTicks() {
  using namespace std::chrono;
  const auto now = system_clock::now().time_since_epoch();
  const auto ms_today = duration_cast<milliseconds>(now).count() % 86'400'000;
  // 18.2065 ticks a second: 65,536 timer clocks each.
  return static_cast<uint32_t>(static_cast<uint64_t>(ms_today) * kTimerHz / 65536 / 1000);
}

}  // namespace pc
