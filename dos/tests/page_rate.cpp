// NVBENCH.EXE: the DOS program on its own clock, counting the pages it
// puts on screen and the clock they take, by what is on screen: a scene of
// each kind held, or a change by dissolve or wipe. At the end BENCH.TXT
// gives pages a second for each, the memory DOS had at the start and the
// time the plasma pool took.

#include "dos/real_mode.h"
#include "dos/tests/text.h"
#include "gen/plasma.h"
#include "platform/platform.h"
#include "platform/timing.h"
#include "show/sequencer.h"

namespace {

enum Kind { kTitle, kPage, kSphere, kLogo, kBurst, kDissolve, kWipe, kKinds };
const char* const kNames[kKinds] = {"title",      "page",     "sphere", "logo wave",
                                    "text burst", "dissolve", "wipe"};

uint32_t pages[kKinds];
uint32_t clocks[kKinds];  // timer clocks from one page to the next
uint32_t last = 0;
int last_kind = 0;
uint32_t shown = 0;
uint32_t pool_clocks = 0;
uint32_t backwards = 0;  // pages whose clock reading was below the one before
uint32_t before_start = 0;
uint32_t free_at_start = 0;

struct TStartFree {
  TStartFree() { free_at_start = static_cast<uint32_t>(platform::LargestFree()); }
} start_free;

int KindNow() {
  const TShowProbe& p = ShowProbe;
  if (p.Incoming > 0) return SceneTable[p.Incoming - 1].Transition == TTransitionKind::PlasmaDissolve ? kDissolve
                                                                                          : kWipe;
  if (p.Scene == 0) return kTitle;
  switch (SceneTable[p.Scene - 1].Op) {
    case TSceneOp::Sphere: return kSphere;
    case TSceneOp::LogoWave: return kLogo;
    case TSceneOp::TextBurst: return kBurst;
    case TSceneOp::Page: break;
  }
  return kPage;
}

using dos_test::Put;
using dos_test::PutNumber;

}  // namespace

// A page counts once the next is on screen, for the time it was up; the
// first, the bare title, stays up while the plasma pool is made.
void dos::PageShown() {
  const uint32_t now = platform::ReadClock();
  if (shown > 0 && static_cast<int32_t>(now - last) < 0) ++backwards;
  // An Elapsed of 2^25 or more is a reading before the object's start: its
  // hold or change ends there and then.
  if (ShowProbe.Elapsed >= (1 << 25) || ShowProbe.TransitionElapsed >= (1 << 25) ||
      ShowProbe.IncomingElapsed >= (1 << 25))
    ++before_start;
  ++shown;
  if (shown == 2) pool_clocks = now - last;
  if (shown >= 3) {
    clocks[last_kind] += now - last;
    ++pages[last_kind];
  }
  last_kind = KindNow();
  last = now;
}

void dos::ProgramEnded(int) {
  static char text[1024];
  char* o = Put(text, "free at start (bytes) ");
  o = PutNumber(o, free_at_start);
  o = Put(o, "\r\nlargest program (bytes) ");
  o = PutNumber(o, dos::LargestProgramAtStart(free_at_start));
  o = Put(o, "\r\nplasmas ");
  o = PutNumber(o, static_cast<uint32_t>(PlasmaTop + 1));
  o = Put(o, "\r\npool (ms) ");
  o = PutNumber(o, pool_clocks / 1193);
  o = Put(o, "\r\nclock steps back ");
  o = PutNumber(o, backwards);
  o = Put(o, "\r\nreadings before a start ");
  o = PutNumber(o, before_start);
  o = Put(o, "\r\nkind pages clocks pages-per-second-x10\r\n");
  for (int k = 0; k < kKinds; ++k) {
    if (pages[k] == 0) continue;
    o = Put(o, kNames[k]);
    o = Put(o, " ");
    o = PutNumber(o, pages[k]);
    o = Put(o, " ");
    o = PutNumber(o, clocks[k]);
    o = Put(o, " ");
    // pages * 10 * 1193182 / clocks, in 32 bits: scale the clocks down.
    const uint32_t tenths_of_ms = clocks[k] / 119;
    o = PutNumber(o, tenths_of_ms ? pages[k] * 100000u / tenths_of_ms : 0);
    o = Put(o, "\r\n");
  }
  static const char kName[] = "BENCH.TXT";
  const uint16_t file = dos::CreateFile(kName);
  if (file == dos::kNoFile) return;
  dos::WriteFile(file, dos::LinearOf(text), static_cast<uint16_t>(o - text));
  dos::CloseFile(file);
}
