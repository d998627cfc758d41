#pragma once
// Scene objects: one step of the show, drawing into its own target frame.

#include <cstddef>
#include <cstdint>

#include "draw/frame.h"
#include "platform/platform.h"

// Objects of the show live in its memory budget (platform::TBudgetObject).
class TScene : public platform::TBudgetObject {
 public:
  explicit TScene(Frame* target);  // Init
  virtual ~TScene() = default;     // Done
  virtual void Update(int32_t elapsed);

  uint32_t StartTime;
  int32_t Duration;
  Frame* Target;
};

// One page of the page script, rendered once when it is created.
class TPageScene : public TScene {
 public:
  explicit TPageScene(Frame* target);
};

struct TPageItem;
// The two halves of a page: its background by kind, then each item.
void DrawPageBackground(Frame* target, uint8_t kind);
void DrawPageItem(Frame* target, const TPageItem& item);

// The frame of the other pair member: IncomingFrame for ShownFrame, and
// ShownFrame for anything else.
Frame* OtherFrame(const Frame* frame);

extern int16_t PageCursor;
extern uint8_t PagePlasmaBase;
extern uint8_t PagePlasmaIndex;
void ResetPageScript();

inline constexpr int32_t kSceneDuration = 37374;
