#include "show/program.h"

#include "assets/assets.h"
#include "display/modex.h"
#include "display/present.h"
#include "draw/frame_ops.h"
#include "draw/text.h"
#include "gen/plasma.h"
#include "gen/random.h"
#include "gen/trig.h"
#include "platform/platform.h"
#include "scenes/scene.h"
#include "show/sequencer.h"

namespace {

constexpr char kGroupName[] = "Quarrymoth";
constexpr char kClosingLines[] =
    "Nulvane in the Real Mode intro by Quarrymoth\n"
    "Code by Vessick '96\n";

constexpr platform::CodeAddress kIncomingRequest{0x0000, 0x0046};
constexpr platform::CodeAddress kShownRequest{0x0000, 0x0058};
constexpr platform::CodeAddress kMaskRequest{0x0000, 0x006A};

Frame* NewFrame(platform::CodeAddress where) {
  return static_cast<Frame*>(platform::Allocate(sizeof(Frame), where));
}

// Start-up from the first frame on, the show and the shut-down. Memory
// running out on the way ends it inside the allocation (platform.h).
int StartUpAndShow() {
  IncomingFrame = NewFrame(kIncomingRequest);
  ShownFrame = NewFrame(kShownRequest);
  MaskFrame = NewFrame(kMaskRequest);
  Font = FontData;
  SetModeX();
  // Graphics mode register: 256-colour shift, write mode 0, odd/even off.
  platform::Out16(0x3CE, 0x4005);
  SetPalette();
  BuildTrigTables();
  FillFrame(ShownFrame, 0);
  DrawText(ShownFrame, 4096, kGroupName, 255);
  ShowFrame(ShownFrame);
  platform::StartMusic(MusicModule);
  FillPlasmaPool(RoomForLiveObjects());  // takes a while; the title stays up
  RunShow();
  platform::SetVideoMode(3);  // the music plays on for this moment
  platform::StopMusic();
  platform::ReleaseMusic();
  platform::WriteConsole(kClosingLines, sizeof kClosingLines - 1);
  return 0;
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
  ResetProgramState();
  platform::InitMusic();
  Randomize(platform::TimeOfDay());
  return platform::RunGuarded(&StartUpAndShow);
}
