// The software PC's plane store, which the show uses where a machine gives
// no plane views: each plane stored through the Map Mask must give the
// bytes the one-pass sort writes, for a frame and for a blend.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "display/plane_sort.h"
#include "pc/machine.h"
#include "platform/platform.h"

namespace {

TEST(PlatformStorePlane, EachPlaneThroughTheMapMaskEqualsTheSortedFrame) {
  std::mt19937 random(7);
  std::vector<uint8_t> in(kFrameBytes), shown(kFrameBytes), mask(kFrameBytes);
  for (auto* v : {&in, &shown, &mask})
    for (auto& b : *v) b = static_cast<uint8_t>(random());
  // Mask bytes on both sides of bit 7, 7Fh and 80h among them.
  mask[0] = 0x7F, mask[1] = 0x80, mask[2] = 0x00, mask[3] = 0xFF;
  for (bool blend : {false, true}) {
    pc::Machine machine;
    pc::MachineScope scope(machine);
    machine.vga.SetMode(0x13);
    machine.vga.Out16(0x3C4, 0x0604);  // unchained
    constexpr uint16_t kStart = 0x5008;
    for (int p = 3; p >= 0; --p) {
      platform::Out16(0x3C4, static_cast<uint16_t>((1u << p) << 8 | 0x02));
      platform::StorePlane(kStart, in.data(), blend ? shown.data() : nullptr,
                           blend ? mask.data() : nullptr, p);
    }
    static TPlaneImage expected;
    SortFramePortable(in.data(), blend ? shown.data() : nullptr, blend ? mask.data() : nullptr,
                      TargetOf(expected));
    for (int p = 0; p < 4; ++p)
      for (int y = 0; y < kFrameHeight; ++y)
        ASSERT_EQ(std::memcmp(machine.vga.Plane(p) + kStart + y * 80, expected[p] + y * 64, 64),
                  0)
            << "plane " << p << " row " << y << (blend ? " of the blend" : "");
    // The 16 addresses after each row (the margins) are left alone.
    EXPECT_EQ(machine.vga.Plane(0)[kStart + 64], 0);
  }
}

}  // namespace
