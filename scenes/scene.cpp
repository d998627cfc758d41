#include "scenes/scene.h"

#include "assets/assets.h"
#include "draw/frame_ops.h"
#include "draw/text.h"
#include "gen/plasma.h"
#include "platform/timing.h"
#include "scenes/page_script.h"

int16_t PageCursor = 0;
uint8_t PagePlasmaBase = 0;
uint8_t PagePlasmaIndex = 0;

void ResetPageScript() {
  PageCursor = 0;
  PagePlasmaBase = 0;
  PagePlasmaIndex = 0;
}

TScene::TScene(Frame* target)
    : StartTime(platform::ReadClock()), Duration(kSceneDuration), Target(target) {}

void TScene::Update(int32_t) {}

Frame* OtherFrame(const Frame* frame) {
  return frame == ShownFrame ? IncomingFrame : ShownFrame;
}

void DrawPageBackground(Frame* target, uint8_t kind) {
  if (kind == kBackdrop) {
    TileBackdrop(target, Picture(kBackdropPicture)->Pixels);
  } else if (kind == kContinue) {
    // Pages are made into IncomingFrame, so this continues the image on
    // screen.
    CopyFrame(OtherFrame(target), target);
  } else if (kind >= 0x40 && kind <= 0xC8) {
    PickPlasma(target, kind);
    PagePlasmaBase = kind;
    PagePlasmaIndex = LastPlasma;
  } else if (kind == kSamePlasma) {
    // The last plasma page's background again, whatever the dissolves have
    // picked since.
    CopyFrame(PlasmaPool[PagePlasmaIndex], target);
    AddToFrame(target, PagePlasmaBase);
  } else {
    FillFrame(target, kind);
  }
}

void DrawPageItem(Frame* target, const TPageItem& item) {
  const uint16_t position = static_cast<uint16_t>(item.Y * 256 + item.X);
  if (item.Kind == kShadowText) {
    DrawShadowText(target, position, static_cast<const char*>(item.Data));
  } else if (item.Kind == kPicture) {
    const auto* picture = static_cast<const TPicture*>(item.Data);
    DrawPicture(target, position, picture->Width, picture->Height, picture->Pixels);
  } else {
    DrawText(target, position, static_cast<const char*>(item.Data), item.Kind);
  }
}

TPageScene::TPageScene(Frame* target) : TScene(target) {
  DrawPageBackground(Target, PageScript[PageCursor].Kind);
  for (;;) {
    if (++PageCursor > kPageItems - 1) PageCursor = 0;
    const TPageItem& item = PageScript[PageCursor];
    if (IsHeader(item)) {
      // The next page's header says how long this one stays: a page that
      // the next one continues is short.
      Duration = item.Kind == kContinue ? 74748 : 149496;
      return;
    }
    DrawPageItem(Target, item);
  }
}
