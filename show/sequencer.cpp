#include "show/sequencer.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "display/present.h"
#include "draw/cp866.h"
#include "platform/timing.h"
#include "scenes/logo_wave.h"
#include "scenes/scene.h"
#include "scenes/sphere.h"
#include "scenes/text_burst.h"
#include "transitions/transition.h"

namespace {

constexpr auto kRealModeV86 = Cp866(u8"I like Real Mode.. and V86.. =)");
constexpr auto kSegments = Cp866(u8"64k segments r for 64k intros!");
constexpr auto kFanclub = Cp866(u8"Real mode fanclub: 1-800-INTEL");
constexpr auto kNulvane = Cp866(u8"Nulvane");
constexpr auto kTheRealMode = Cp866(u8"the REAL mode");

constexpr TSceneEntry Page(uint8_t transition) { return {0, transition, nullptr}; }

// Code addresses reported when an object does not fit in memory.
constexpr platform::CodeAddress kPlainRequest{0x0000, 0x0C9A};
constexpr platform::CodeAddress kSphereRequest{0x0000, 0x0CB4};
constexpr platform::CodeAddress kLogoRequest{0x0000, 0x0CD0};
constexpr platform::CodeAddress kBurstRequest{0x0000, 0x0CE9};
constexpr platform::CodeAddress kPageRequest{0x0000, 0x0D05};
constexpr platform::CodeAddress kDissolveRequest{0x0000, 0x0D2E};
constexpr platform::CodeAddress kWipeRequest{0x0000, 0x0D43};
constexpr platform::CodeAddress kOpeningRequest{0x0000, 0x0D71};

}  // namespace

// Declared extern in the header: one table for the whole program, and
// constant enough for the room below to be worked out from it.
constexpr TSceneEntry SceneTable[kSceneCount] = {
    Page(0), Page(0), Page(0), Page(0), Page(1), Page(1),  // 1-6
    {1, 1, kRealModeV86},                                  // 7
    Page(1), Page(0), Page(0),                             // 8-10
    {2, 1, nullptr},                                       // 11
    {3, 0, kNulvane},                                      // 12
    Page(0), Page(0), Page(0), Page(0), Page(0),           // 13-17
    {1, 0, kSegments},                                     // 18
    Page(0), Page(0),                                      // 19-20
    {3, 0, kTheRealMode},                                  // 21
    Page(1), Page(0),                                      // 22-23
    {1, 0, kFanclub},                                      // 24
    Page(0), Page(0), Page(0), Page(0), Page(0), Page(0), Page(0), Page(0),  // 25-32
};

int16_t SceneIndex = 0;
TShowProbe ShowProbe;

TScene* NextScene() {
  if (++SceneIndex > kSceneCount) {
    SceneIndex = 0;
    return nullptr;
  }
  const TSceneEntry& entry = SceneTable[SceneIndex - 1];
  switch (entry.Op) {
    case 4: return new (kPlainRequest) TScene(IncomingFrame);
    case 1: return new (kSphereRequest) TSphereScene(IncomingFrame, entry.Text);
    case 2: return new (kLogoRequest) TLogoWaveScene(IncomingFrame);
    case 3: return new (kBurstRequest) TTextBurstScene(IncomingFrame, entry.Text);
    default: return new (kPageRequest) TPageScene(IncomingFrame);
  }
}

TTransition* NewTransition() {
  if (SceneTable[SceneIndex - 1].Transition == 0)
    return new (kDissolveRequest) TPlasmaDissolve;
  return new (kWipeRequest) TEdgeWipe;
}

void SwapFrames() { std::swap(IncomingFrame, ShownFrame); }

namespace {

// The block sizes DOS gives the objects, in paragraphs, with the paragraph
// of its own bookkeeping in front of each.
constexpr size_t Paragraphs(size_t bytes) { return (bytes + 15) / 16 + 1; }

constexpr size_t SceneParagraphs(const TSceneEntry& entry) {
  switch (entry.Op) {
    case 4: return Paragraphs(sizeof(TScene));
    case 1: return Paragraphs(sizeof(TSphereScene));
    case 2: return Paragraphs(sizeof(TLogoWaveScene));
    case 3: return Paragraphs(sizeof(TTextBurstScene));
    default: return Paragraphs(sizeof(TPageScene));
  }
}

constexpr size_t TransitionParagraphs(const TSceneEntry& entry) {
  return entry.Transition == 0 ? Paragraphs(sizeof(TPlasmaDissolve))
                               : Paragraphs(sizeof(TEdgeWipe));
}

// The show's requests, in order, as DOS meets them in the free memory the
// pool leaves: each takes the first gap from the bottom that holds it.
// Returns how far up the blocks ever reach, in paragraphs.
constexpr size_t HighestFirstFit() {
  struct TBlock {
    size_t Start = 0, Size = 0;
  };
  // The scene on screen, the incoming one, the transition.
  TBlock live[3];
  size_t top = 0;
  auto place = [&](TBlock& block, size_t size, const TBlock& a, const TBlock& b) {
    // Below, between or above the two others, whichever gap comes first.
    const TBlock& low = a.Start <= b.Start ? a : b;
    const TBlock& high = a.Start <= b.Start ? b : a;
    size_t at = 0;
    for (const TBlock* other : {&low, &high}) {
      if (other->Size == 0) continue;
      if (other->Start >= at + size) break;
      at = std::max(at, other->Start + other->Size);
    }
    block = {at, size};
    top = std::max(top, at + size);
  };
  const TBlock none;
  place(live[0], Paragraphs(sizeof(TScene)), none, none);  // the opening scene
  for (const TSceneEntry& entry : SceneTable) {
    place(live[1], SceneParagraphs(entry), live[0], none);
    place(live[2], TransitionParagraphs(entry), live[0], live[1]);
    live[2] = {};
    live[0] = live[1];
    live[1] = {};
  }
  return top;
}

}  // namespace

size_t RoomForLiveObjects() {
  // At most three objects live at once: the scene on screen, the incoming
  // one and the transition. The show makes and disposes of them in a fixed
  // order, so where DOS puts each block is known: the room is as high as
  // they ever reach, and one paragraph more for the bookkeeping of the free
  // block above them. The software PC, whose memory has no gaps, needs no
  // more than that either.
  constexpr size_t kRoom = (HighestFirstFit() + 1) * 16;
  return kRoom;
}

void RunShow() {
  // The opening scene holds the title that start-up left in ShownFrame.
  std::unique_ptr<TScene> current(new (kOpeningRequest) TScene(ShownFrame));
  int current_no = 0;
  ShowProbe = {};
  ShowProbe.Current = current.get();
  for (;;) {
    int32_t e;
    do {
      if (KeyHit()) return;
      const uint32_t now = ReadClock();
      e = ElapsedFrom(now, current->StartTime);
      current->Update(e);
      ShowProbe = {now, current_no, e, -1, -1, nullptr, -1, current.get(), nullptr};
      ShowFrame(ShownFrame);
    } while (e <= current->Duration);

    std::unique_ptr<TScene> incoming(NextScene());
    if (!incoming) return;
    const int incoming_no = SceneIndex;
    std::unique_ptr<TTransition> transition(NewTransition());
    do {
      if (KeyHit()) return;
      const uint32_t now = ReadClock();
      const int32_t te = ElapsedFrom(now, transition->StartTime);
      transition->Update(te);
      const int32_t ce = Elapsed(current->StartTime);
      current->Update(ce);
      const int32_t ie = Elapsed(incoming->StartTime);
      incoming->Update(ie);
      ShowProbe = {now, current_no, ce, incoming_no, ie, transition.get(), te,
                   current.get(), incoming.get()};
      ShowBlend();
    } while (!transition->Finished);

    transition.reset();
    current = std::move(incoming);
    current_no = incoming_no;
    SwapFrames();
    if (KeyHit()) return;
  }
}
