#pragma once
// The show: the scene table, and the one main loop that holds each scene
// for its duration and changes to the next through a transition.

#include <cstddef>
#include <cstdint>

class TScene;
class TTransition;

// Which scene an entry makes. The plain TScene has no entry: it is only the
// opening scene, which RunShow makes itself.
enum class TSceneOp : uint8_t { Page = 0, Sphere = 1, LogoWave = 2, TextBurst = 3 };
// How the show changes into an entry's scene.
enum class TTransitionKind : uint8_t { PlasmaDissolve = 0, EdgeWipe = 1 };

struct TSceneEntry {
  TSceneOp Op;
  TTransitionKind Transition;
  const char* Text;  // for the sphere and the text burst
};

inline constexpr int kSceneCount = 32;
// Entry n of the show is SceneTable[n - 1].
extern const TSceneEntry SceneTable[kSceneCount];
extern int16_t SceneIndex;

void RunShow();
// Memory that every request of RunShow fits in, however the blocks of the
// objects alive beside it lie: what the plasma pool leaves free.
size_t RoomForLiveObjects();
// The next entry's scene on IncomingFrame, or nullptr past the last entry.
TScene* NextScene();
// The transition into the scene NextScene created last.
TTransition* NewTransition();
void SwapFrames();

// What the sequencer is doing in the pass being presented, for hosts that
// record the show and for tests. Updated before every presentation.
struct TShowProbe {
  uint32_t Clock = 0;          // the pass's first clock reading
  int Scene = 0;               // entry number of the current scene, 0 opening
  int32_t Elapsed = -1;        // its Elapsed, -1 before the show's first pass
  int Incoming = -1;           // entry number of the incoming scene, -1 none
  int32_t IncomingElapsed = -1;
  const TTransition* Transition = nullptr;  // during a change
  int32_t TransitionElapsed = -1;
  const TScene* Current = nullptr;
  const TScene* IncomingScene = nullptr;
};
extern TShowProbe ShowProbe;
