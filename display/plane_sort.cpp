#include "display/plane_sort.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(NULVANE_HAVE_AVX2_PATH)
#include <immintrin.h>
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

#if defined(NULVANE_HAVE_AVX2_PATH)
bool HaveAvx2() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}

// The same with 32-byte registers, where the processor has them. The blend
// instruction picks by the top bit of each mask byte, which is exactly bit
// 7; the packs work within 128-bit halves, so one permute puts the 32
// pixels of a plane back in order.
__attribute__((target("avx2"))) void SortFrameAvx2(const uint8_t* in, const uint8_t* shown,
                                                   const uint8_t* mask, TPlaneImage& planes) {
  const __m256i low = _mm256_set1_epi32(0xFF);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  for (int y = 0; y < kFrameHeight; ++y) {
    const size_t row = static_cast<size_t>(y) * 256;
    for (int k = 0; k < 256; k += 128) {
      __m256i v[4];
      for (int i = 0; i < 4; ++i) {
        const size_t q = row + k + 32 * i;
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + q));
        if (mask) {
          const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask + q));
          const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(shown + q));
          v[i] = _mm256_blendv_epi8(b, a, m);
        } else {
          v[i] = a;
        }
      }
      for (int p = 0; p < 4; ++p) {
        __m256i b[4];
        for (int i = 0; i < 4; ++i) {
          const __m256i shifted = _mm256_srli_epi32(v[i], 8 * p);
          b[i] = p == 3 ? shifted : _mm256_and_si256(shifted, low);
        }
        const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(b[0], b[1]),
                                                   _mm256_packs_epi32(b[2], b[3]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(planes[p] + y * 64 + k / 4),
                            _mm256_permutevar8x32_epi32(packed, order));
      }
    }
  }
}
#endif

void SortFramePortable(const uint8_t* in, const uint8_t* shown, const uint8_t* mask,
                       TPlaneImage& planes) {
  for (int y = 0; y < kFrameHeight; ++y)
    for (int x = 0; x < 256; ++x) {
      const size_t q = static_cast<size_t>(y) * 256 + x;
      const bool incoming = !mask || (mask[q] & 0x80);
      planes[x & 3][y * 64 + (x >> 2)] = incoming ? in[q] : shown[q];
    }
}

#if defined(__SSE2__)
void SortFrameSse2(const uint8_t* in, const uint8_t* shown, const uint8_t* mask,
                   TPlaneImage& planes) {
  for (int y = 0; y < kFrameHeight; ++y) {
    const size_t row = static_cast<size_t>(y) * 256;
    uint8_t* p[4] = {planes[0] + y * 64, planes[1] + y * 64, planes[2] + y * 64,
                     planes[3] + y * 64};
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
               TPlaneImage& planes) {
#if defined(NULVANE_HAVE_AVX2_PATH)
  if (HaveAvx2()) return SortFrameAvx2(in, shown, mask, planes);
#endif
#if defined(__SSE2__)
  SortFrameSse2(in, shown, mask, planes);
#else
  SortFramePortable(in, shown, mask, planes);
#endif
}

