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

constexpr auto kDissolve = TTransitionKind::PlasmaDissolve;
constexpr auto kWipe = TTransitionKind::EdgeWipe;
constexpr TSceneEntry Page(TTransitionKind transition) { return {TSceneOp::Page, transition, nullptr}; }

// Code addresses reported when an object does not fit in memory.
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
    Page(kDissolve), Page(kDissolve), Page(kDissolve), Page(kDissolve),  // 1-4
    Page(kWipe), Page(kWipe),                                              // 5-6
    {TSceneOp::Sphere, kWipe, kRealModeV86},                               // 7
    Page(kWipe), Page(kDissolve), Page(kDissolve),                         // 8-10
    {TSceneOp::LogoWave, kWipe, nullptr},                                  // 11
    {TSceneOp::TextBurst, kDissolve, kNulvane},                            // 12
    Page(kDissolve), Page(kDissolve), Page(kDissolve), Page(kDissolve),    // 13-16
    Page(kDissolve),                                                       // 17
    {TSceneOp::Sphere, kDissolve, kSegments},                              // 18
    Page(kDissolve), Page(kDissolve),                                      // 19-20
    {TSceneOp::TextBurst, kDissolve, kTheRealMode},                        // 21
    Page(kWipe), Page(kDissolve),                                          // 22-23
    {TSceneOp::Sphere, kDissolve, kFanclub},                               // 24
    Page(kDissolve), Page(kDissolve), Page(kDissolve), Page(kDissolve),    // 25-28
    Page(kDissolve), Page(kDissolve), Page(kDissolve), Page(kDissolve),    // 29-32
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
    case TSceneOp::Sphere: return new (kSphereRequest) TSphereScene(IncomingFrame, entry.Text);
    case TSceneOp::LogoWave: return new (kLogoRequest) TLogoWaveScene(IncomingFrame);
    case TSceneOp::TextBurst: return new (kBurstRequest) TTextBurstScene(IncomingFrame, entry.Text);
    case TSceneOp::Page: break;
  }
  return new (kPageRequest) TPageScene(IncomingFrame);
}

TTransition* NewTransition() {
  if (SceneTable[SceneIndex - 1].Transition == TTransitionKind::PlasmaDissolve)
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
    case TSceneOp::Sphere: return Paragraphs(sizeof(TSphereScene));
    case TSceneOp::LogoWave: return Paragraphs(sizeof(TLogoWaveScene));
    case TSceneOp::TextBurst: return Paragraphs(sizeof(TTextBurstScene));
    case TSceneOp::Page: break;
  }
  return Paragraphs(sizeof(TPageScene));
}

constexpr size_t TransitionParagraphs(const TSceneEntry& entry) {
  return entry.Transition == TTransitionKind::PlasmaDissolve ? Paragraphs(sizeof(TPlasmaDissolve))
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
      if (platform::KeyHit()) return;
      const uint32_t now = platform::ReadClock();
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
      if (platform::KeyHit()) return;
      const uint32_t now = platform::ReadClock();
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
    if (platform::KeyHit()) return;
  }
}
