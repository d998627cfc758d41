#include "display/present.h"

#include "display/plane_sort.h"
#include "pc/machine.h"

uint32_t PageCycle = kPageCycleStart;

uint16_t NextPage() {
  PageCycle = PageCycle >> 8 | PageCycle << 24;
  PageCycle = (PageCycle & 0xFFFFFF00u) | ((PageCycle >> 8) & 0xFFu);
  return static_cast<uint16_t>(((PageCycle >> 8) & 0xFFu) * 256 + 8);
}

namespace {

// One presentation: the frame (or the blend) is sorted into planes in a
// single pass in memory order, then each plane is written with the Map Mask
// set once, in the order 3, 2, 1, 0. A screen row is 80 addresses: the
// frame's 64 and the margins' 16, which are skipped and stay black.
void Present(const uint8_t* in, const uint8_t* shown, const uint8_t* mask) {
  static TPlaneImage planes;
  SortFrame(in, shown, mask, planes);
  pc::Vga& vga = pc::TheMachine().vga;
  const uint16_t start = NextPage();
  for (int p = 3; p >= 0; --p) {
    vga.Out16(0x3C4, static_cast<uint16_t>((1u << p) << 8 | 0x02));
    vga.StoreRows(start, planes[p], 64, kFrameHeight, 80);
  }
  vga.Out16(0x3D4, static_cast<uint16_t>((start & 0xFF00) | 0x0C));
}

}  // namespace

void ShowFrame(const Frame* frame) { Present(frame->Data(), nullptr, nullptr); }

// IncomingFrame where bit 7 of the mask byte is set, ShownFrame elsewhere.
void ShowBlend() { Present(IncomingFrame->Data(), ShownFrame->Data(), MaskFrame->Data()); }
