#pragma once
// A headless machine for tests: virtual clock, silent music, and a console
// that keeps what it was given.

#include <string>

#include "draw/frame.h"
#include "pc/machine.h"

class RecordingConsole final : public pc::Console {
 public:
  void Write(std::string_view text) override { Text.append(text); }
  std::string Text;
};

struct TestMachine {
  explicit TestMachine(size_t memory = pc::MemoryBudget::kDefaultBytes)
      : Machine(memory), Scope(Install()) {}

  pc::Machine& Install() {
    Machine.clock = &Clock;
    Machine.music = &Music;
    Machine.console = &Console;
    return Machine;
  }

  pc::Machine Machine;
  pc::VirtualClock Clock;
  pc::SilentMusic Music;
  RecordingConsole Console;
  pc::MachineScope Scope;
};

// A frame of its own, for drawing into in a test.
struct TestFrame {
  TestFrame() { Storage = new Frame{}; }
  ~TestFrame() { delete Storage; }
  TestFrame(const TestFrame&) = delete;
  TestFrame& operator=(const TestFrame&) = delete;
  Frame* operator->() { return Storage; }
  operator Frame*() { return Storage; }
  uint8_t& At(int x, int y) { return (*Storage)[Position(x, y)]; }
  Frame* Storage;
};
