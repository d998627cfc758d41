#include "display/plane_sort.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(NULVANE_HAVE_SSE41_PATH)
#include <smmintrin.h>
#endif

namespace {

#if defined(__SSE2__)
// Sixteen pixels a plane from 64 in a row, in registers: keep byte p of each
// 32-bit group and pack them together.
inline void SortSixtyFour(const __m128i v[4], uint8_t* p0, uint8_t* p1, uint8_t* p2,
                          uint8_t* p3) {
  const __m128i low = _mm_set1_epi32(0xFF);
  __m128i b[4][4];
  for (int i = 0; i < 4; ++i) {
    b[0][i] = _mm_and_si128(v[i], low);
    b[1][i] = _mm_and_si128(_mm_srli_epi32(v[i], 8), low);
    b[2][i] = _mm_and_si128(_mm_srli_epi32(v[i], 16), low);
    b[3][i] = _mm_srli_epi32(v[i], 24);
  }
  uint8_t* out[4] = {p0, p1, p2, p3};
  for (int p = 0; p < 4; ++p) {
    const __m128i lo = _mm_packs_epi32(b[p][0], b[p][1]);  // values 0..255: no saturation
    const __m128i hi = _mm_packs_epi32(b[p][2], b[p][3]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out[p]), _mm_packus_epi16(lo, hi));
  }
}
#endif

}  // namespace

#if defined(NULVANE_HAVE_SSE41_PATH)
bool HaveSse41() {
  static const bool sse41 = __builtin_cpu_supports("sse4.1");
  return sse41;
}

// With a byte shuffle and a byte blend, where the processor has them, 64
// pixels at a time. The blend instruction picks by the top bit of each mask
// byte, which is exactly bit 7. One shuffle gathers the four pixels of each
// plane in a register of 16 into a 32-bit group (plane p's into group p);
// the four registers then make a 4x4 matrix of groups, register by plane,
// which two rounds of unpacking transpose so that each register holds one
// plane's 16 addresses in order. (32-byte registers do no better here: the
// shuffles work within 16-byte halves, and putting the halves in order
// costs what the wider registers save on processors that split them.)
__attribute__((target("sse4.1"))) void SortFrameSse41(const uint8_t* in, const uint8_t* shown,
                                                      const uint8_t* mask,
                                                      const TPlaneTarget& planes) {
  const __m128i gather = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  uint8_t* const plane[4] = {planes.Plane[0], planes.Plane[1], planes.Plane[2], planes.Plane[3]};
  for (int y = 0; y < kFrameHeight; ++y) {
    const size_t row = static_cast<size_t>(y) * 256;
    const size_t out = y * planes.Pitch;
    for (int k = 0; k < 256; k += 64) {
      __m128i v[4];
      for (int i = 0; i < 4; ++i) {
        const size_t q = row + k + 16 * i;
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + q));
        if (mask) {
          const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + q));
          const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(shown + q));
          a = _mm_blendv_epi8(b, a, m);
        }
        v[i] = _mm_shuffle_epi8(a, gather);
      }
      const __m128i t0 = _mm_unpacklo_epi32(v[0], v[1]);  // planes 0, 1 of registers 0, 1
      const __m128i t1 = _mm_unpackhi_epi32(v[0], v[1]);  // planes 2, 3 of registers 0, 1
      const __m128i t2 = _mm_unpacklo_epi32(v[2], v[3]);
      const __m128i t3 = _mm_unpackhi_epi32(v[2], v[3]);
      const __m128i p[4] = {_mm_unpacklo_epi64(t0, t2), _mm_unpackhi_epi64(t0, t2),
                            _mm_unpacklo_epi64(t1, t3), _mm_unpackhi_epi64(t1, t3)};
      for (int j = 0; j < 4; ++j)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(plane[j] + out + k / 4), p[j]);
    }
  }
}
#endif

void SortFramePortable(const uint8_t* in, const uint8_t* shown, const uint8_t* mask,
                       const TPlaneTarget& planes) {
  for (int y = 0; y < kFrameHeight; ++y)
    for (int x = 0; x < 256; ++x) {
      const size_t q = static_cast<size_t>(y) * 256 + x;
      const bool incoming = !mask || (mask[q] & 0x80);
      planes.Plane[x & 3][y * planes.Pitch + (x >> 2)] = incoming ? in[q] : shown[q];
    }
}

#if defined(__SSE2__)
void SortFrameSse2(const uint8_t* in, const uint8_t* shown, const uint8_t* mask,
                   const TPlaneTarget& planes) {
  for (int y = 0; y < kFrameHeight; ++y) {
    const size_t row = static_cast<size_t>(y) * 256;
    const size_t out = y * planes.Pitch;
    uint8_t* p[4] = {planes.Plane[0] + out, planes.Plane[1] + out, planes.Plane[2] + out,
                     planes.Plane[3] + out};
    for (int k = 0; k < 256; k += 64) {
      __m128i v[4];
      for (int i = 0; i < 4; ++i) {
        const size_t q = row + k + 16 * i;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + q));
        if (mask) {
          // Bit 7 of each mask byte, spread over the byte by a signed compare.
          const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + q));
          const __m128i pick = _mm_cmplt_epi8(m, _mm_setzero_si128());
          const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(shown + q));
          v[i] = _mm_or_si128(_mm_and_si128(pick, a), _mm_andnot_si128(pick, b));
        } else {
          v[i] = a;
        }
      }
      SortSixtyFour(v, p[0] + k / 4, p[1] + k / 4, p[2] + k / 4, p[3] + k / 4);
    }
  }
}
#endif

void SortFrame(const uint8_t* in, const uint8_t* shown, const uint8_t* mask,
               const TPlaneTarget& planes) {
#if defined(NULVANE_HAVE_SSE41_PATH)
  if (HaveSse41()) return SortFrameSse41(in, shown, mask, planes);
#endif
#if defined(__SSE2__)
  SortFrameSse2(in, shown, mask, planes);
#else
  SortFramePortable(in, shown, mask, planes);
#endif
}

