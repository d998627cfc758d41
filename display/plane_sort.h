#pragma once
// Sorting a frame's pixels into the four VGA planes: plane p holds every
// fourth pixel from x = p, 64 a row. Without a mask the frame `in` alone;
// with one, the blend: `in` where bit 7 of the mask byte is set, `shown`
// elsewhere. One way for every processor, and faster ones where the
// processor has the registers for them; all give the same bytes.

#include <cstddef>
#include <cstdint>

#include "draw/frame.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define NULVANE_HAVE_SSE41_PATH 1
#endif

// Where the sorted bytes go: row y of plane p is the 64 bytes from
// Plane[p] + y * Pitch. Bytes between the rows are left as they are, so a
// pitch of 80 writes straight into a video page, margins untouched.
struct TPlaneTarget {
  uint8_t* Plane[4];
  size_t Pitch;
};

// Four planes of 64-byte rows, one after the other, and the target that
// fills them.
using TPlaneImage = uint8_t[4][kFrameHeight * 64];
inline TPlaneTarget TargetOf(TPlaneImage& image) {
  return {{image[0], image[1], image[2], image[3]}, 64};
}

// The best of the ways below that this processor runs.
void SortFrame(const uint8_t* in, const uint8_t* shown, const uint8_t* mask,
               const TPlaneTarget& planes);

void SortFramePortable(const uint8_t* in, const uint8_t* shown, const uint8_t* mask,
                       const TPlaneTarget& planes);
#if defined(__SSE2__)
void SortFrameSse2(const uint8_t* in, const uint8_t* shown, const uint8_t* mask,
                   const TPlaneTarget& planes);
#endif
#if defined(NULVANE_HAVE_SSE41_PATH)
bool HaveSse41();
__attribute__((target("sse4.1"))) void SortFrameSse41(const uint8_t* in, const uint8_t* shown,
                                                      const uint8_t* mask,
                                                      const TPlaneTarget& planes);
#endif
