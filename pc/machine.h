#pragma once
// The PC the show runs on: one machine is installed at a time, and the
// show's platform calls (ports, video memory, BIOS services, the clock, the
// music player, the console) all go to it. Hosts build a machine, plug in
// their clock, player and console, and install it.

#include <cstdint>
#include <functional>
#include <string_view>

#include "pc/clock.h"
#include "pc/keyboard.h"
#include "pc/memory.h"
#include "pc/music.h"
#include "pc/vga.h"

namespace pc {

class Console {
 public:
  virtual ~Console() = default;
  virtual void Write(std::string_view text) = 0;
};

// Standard output, written straight to its descriptor. A write that fails
// (a closed pipe, a full disk) is the end of output: nothing more is tried,
// and the program goes on as it would have.
class StdoutConsole final : public Console {
 public:
  void Write(std::string_view text) override;

 private:
  bool open_ = true;
};

// A console that drops what it is given: offline runs whose closing lines
// go nowhere.
class NullConsole final : public Console {
 public:
  void Write(std::string_view) override {}
};

struct Machine {
  explicit Machine(size_t memory_bytes = MemoryBudget::kDefaultBytes)
      : memory(memory_bytes) {}

  Vga vga;
  KeystrokeBuffer keyboard;
  MemoryBudget memory;
  Clock* clock = nullptr;
  MusicPlayer* music = nullptr;
  Console* console = nullptr;
  // What the BIOS reports as the time of day; the show seeds its random
  // generator from it.
  uint32_t time_of_day = 0;
  // Runs whenever the show lets pending interrupts through: at every
  // keyboard service call and between the plasmas it generates. Hosts
  // deliver window and key events here.
  std::function<void()> service_interrupts;
};

// The installed machine. Only valid inside a MachineScope.
Machine& TheMachine();

// Installs a machine for as long as the scope lives.
class MachineScope {
 public:
  explicit MachineScope(Machine& machine);
  ~MachineScope();
  MachineScope(const MachineScope&) = delete;
  MachineScope& operator=(const MachineScope&) = delete;

 private:
  Machine* previous_;
};

// Lets pending interrupts be delivered (see Machine::service_interrupts).
void ServiceInterrupts();

// The BIOS time of day at this moment, in ticks since midnight.
uint32_t TimeOfDayTicks();

}  // namespace pc
