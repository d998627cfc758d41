#include "display/present.h"

#include "display/plane_sort.h"
#include "platform/platform.h"

uint32_t PageCycle = kPageCycleStart;

uint16_t NextPage() {
  PageCycle = PageCycle >> 8 | PageCycle << 24;
  PageCycle = (PageCycle & 0xFFFFFF00u) | ((PageCycle >> 8) & 0xFFu);
  return static_cast<uint16_t>(((PageCycle >> 8) & 0xFFu) * 256 + 8);
}

namespace {

// A screen row is 80 addresses: the frame's 64 and the margins' 16, which
// are skipped and stay black.
constexpr size_t kRowAddresses = 80;
constexpr size_t kPageSpan = (kFrameHeight - 1) * kRowAddresses + 64;

// One presentation: each plane is selected with the Map Mask in the order
// 3, 2, 1, 0, and the frame (or the blend) is sorted straight into the four
// planes of the video page in a single pass in memory order. The view of each
// plane is taken while the Map Mask selects it and filled once all four are
// at hand: the same bytes as stores with each plane selected in turn. Where
// the machine gives no such view (the real VGA), each plane is stored by the
// machine's own plane store while the Map Mask selects it.
void Present(const uint8_t* in, const uint8_t* shown, const uint8_t* mask) {
  const uint16_t start = NextPage();
  TPlaneTarget page{{}, kRowAddresses};
  bool direct = true;
  for (int p = 3; p >= 0; --p) {
    platform::Out16(0x3C4, static_cast<uint16_t>((1u << p) << 8 | 0x02));
    page.Plane[p] = platform::PlaneView(start, kPageSpan);
    direct = direct && page.Plane[p];
  }
  if (direct) {
    SortFrame(in, shown, mask, page);
  } else {
    for (int p = 3; p >= 0; --p) {
      platform::Out16(0x3C4, static_cast<uint16_t>((1u << p) << 8 | 0x02));
      platform::StorePlane(start, in, shown, mask, p);
    }
  }
  platform::Out16(0x3D4, static_cast<uint16_t>((start & 0xFF00) | 0x0C));
}

}  // namespace

void ShowFrame(const Frame* frame) { Present(frame->Data(), nullptr, nullptr); }

// IncomingFrame where bit 7 of the mask byte is set, ShownFrame elsewhere.
void ShowBlend() { Present(IncomingFrame->Data(), ShownFrame->Data(), MaskFrame->Data()); }
