#include "show/program.h"

#include <cstdio>

#include "assets/assets.h"
#include "display/modex.h"
#include "display/present.h"
#include "draw/frame_ops.h"
#include "draw/text.h"
#include "gen/plasma.h"
#include "gen/trig.h"
#include "pc/machine.h"
#include "scenes/scene.h"
#include "show/random.h"
#include "show/sequencer.h"

Frame* IncomingFrame = nullptr;
Frame* ShownFrame = nullptr;
Frame* MaskFrame = nullptr;

namespace {

constexpr char kGroupName[] = "Quarrymoth";
constexpr char kClosingLines[] =
    "Nulvane in the Real Mode intro by Quarrymoth\n"
    "Code by Vessick '96\n";

constexpr pc::CodeAddress kIncomingRequest{0x0000, 0x0046};
constexpr pc::CodeAddress kShownRequest{0x0000, 0x0058};
constexpr pc::CodeAddress kMaskRequest{0x0000, 0x006A};

Frame* NewFrame(pc::CodeAddress where) {
  return static_cast<Frame*>(pc::TheMachine().memory.Allocate(sizeof(Frame), where));
}

}  // namespace

void ResetProgramState() {
  IncomingFrame = ShownFrame = MaskFrame = nullptr;
  Font = nullptr;
  PageCycle = kPageCycleStart;
  SceneIndex = 0;
  ShowProbe = {};
  ResetPlasmaPool();
  ResetPageScript();
}

int RunProgram() {
  pc::Machine& machine = pc::TheMachine();
  ResetProgramState();
  machine.music->Init();
  Randomize(machine.time_of_day);
  bool graphics = false, music = false;
  try {
    IncomingFrame = NewFrame(kIncomingRequest);
    ShownFrame = NewFrame(kShownRequest);
    MaskFrame = NewFrame(kMaskRequest);
    Font = FontData;
    SetModeX();
    graphics = true;
    // Graphics mode register: 256-colour shift, write mode 0, odd/even off.
    machine.vga.Out16(0x3CE, 0x4005);
    SetPalette();
    BuildTrigTables();
    FillFrame(ShownFrame, 0);
    DrawText(ShownFrame, 4096, kGroupName, 255);
    ShowFrame(ShownFrame);
    machine.music->Start(MusicModule);
    music = true;
    FillPlasmaPool();  // takes a while; the title stays up
    RunShow();
  } catch (const pc::HeapOverflow& overflow) {
    // Out of memory: leave the desktop as it was found, then report.
    if (graphics) machine.vga.SetMode(3);
    if (music) machine.music->Stop();
    machine.music->Release();
    char report[48];
    std::snprintf(report, sizeof report, "Runtime error 203 at %04X:%04X.\n",
                  overflow.Where.Segment, overflow.Where.Offset);
    machine.console->Write(report);
    return 203;
  }
  machine.vga.SetMode(3);  // the music plays on for this moment
  machine.music->Stop();
  machine.music->Release();
  machine.console->Write(kClosingLines);
  return 0;
}
