#include "pc/vga.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pc/bios_palette.h"

namespace pc {

namespace {

// CRTC values the BIOS leaves for mode 13h (320x200, 70 Hz, doubleword
// addressing) and for text mode 3 (80x25, 720x400).
constexpr std::array<uint8_t, 25> kCrtcMode13 = {
    0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF};
constexpr std::array<uint8_t, 25> kCrtcMode3 = {
    0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
    0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF};

}  // namespace

Vga::Vga() { SetMode(3); }

void Vga::UpdatePlaneList() {
  enabled_count_ = 0;
  for (int p = 0; p < 4; ++p)
    if (seq_[2] & (1 << p)) enabled_[enabled_count_++] = planes_[p].data();
}

void Vga::SetMode(uint8_t mode) {
  mode_ = mode;
  misc_ = 0x63;
  if (mode == 0x13) {
    seq_ = {0x03, 0x01, 0x0F, 0x00, 0x0E, 0, 0, 0};  // chain-4 on
    gc_ = {0, 0, 0, 0, 0, 0x40, 0x05, 0x0F, 0xFF, 0, 0, 0, 0, 0, 0, 0};
    std::copy(kCrtcMode13.begin(), kCrtcMode13.end(), crtc_.begin());
    dac_ = BiosDefaultPalette();
    // The BIOS clears the 64 KB window through chain-4, which reaches only
    // the bytes at addresses that are multiples of four in each plane. The
    // other three quarters keep what they held: a mode built on this one
    // clears them itself.
    for (size_t a = 0; a < kPlaneBytes; ++a) planes_[a & 3][a & 0xFFFC] = 0;
  } else {
    // Text mode: the show draws nothing here; the screen reads as black.
    seq_ = {0x03, 0x00, 0x03, 0x00, 0x02, 0, 0, 0};
    gc_ = {0, 0, 0, 0, 0, 0x10, 0x0E, 0x00, 0xFF, 0, 0, 0, 0, 0, 0, 0};
    std::copy(kCrtcMode3.begin(), kCrtcMode3.end(), crtc_.begin());
    const TPalette6& bios = BiosDefaultPalette();
    std::copy(bios.begin(), bios.begin() + 64, dac_.begin());
    for (auto& plane : planes_) plane.fill(0);
  }
  dac_write_index_ = dac_read_index_ = 0;
  dac_component_ = dac_read_component_ = 0;
  UpdatePlaneList();
}

void Vga::Out16(uint16_t port, uint16_t value) {
  Out8(port, static_cast<uint8_t>(value));
  Out8(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

void Vga::WriteCrtc(uint8_t index, uint8_t value) {
  if (index >= crtc_.size()) return;
  // With the protect bit (11h bit 7) set, registers 0-7 ignore writes,
  // except the line compare bit of the overflow register.
  if ((crtc_[0x11] & 0x80) && index <= 7) {
    if (index == 7) crtc_[7] = static_cast<uint8_t>((crtc_[7] & ~0x10) | (value & 0x10));
    return;
  }
  crtc_[index] = value;
  if (index == 0x0C && flip_listener_) flip_listener_();
}

void Vga::WriteDac(uint8_t value) {
  dac_latch_[dac_component_++] = value & 0x3F;
  if (dac_component_ == 3) {
    dac_[dac_write_index_] = {dac_latch_[0], dac_latch_[1], dac_latch_[2]};
    ++dac_write_index_;  // wraps from 255 to 0
    dac_component_ = 0;
  }
}

void Vga::Out8(uint16_t port, uint8_t value) {
  if (port_listener_) port_listener_(port, value);
  switch (port) {
    case 0x3C2: misc_ = value; break;
    case 0x3C4: seq_index_ = value & 7; break;
    case 0x3C5:
      seq_[seq_index_] = value;
      if (seq_index_ == 2) UpdatePlaneList();
      break;
    case 0x3CE: gc_index_ = value & 15; break;
    case 0x3CF: gc_[gc_index_] = value; break;
    case 0x3D4: crtc_index_ = value & 31; break;
    case 0x3D5: WriteCrtc(crtc_index_, value); break;
    case 0x3C7: dac_read_index_ = value; dac_read_component_ = 0; break;
    case 0x3C8: dac_write_index_ = value; dac_component_ = 0; break;
    case 0x3C9: WriteDac(value); break;
    default: break;  // ports the show never touches
  }
}

uint8_t Vga::In8(uint16_t port) {
  switch (port) {
    case 0x3C5: return seq_[seq_index_];
    case 0x3CC: return misc_;
    case 0x3CF: return gc_[gc_index_];
    case 0x3D5: return crtc_index_ < crtc_.size() ? crtc_[crtc_index_] : 0xFF;
    case 0x3C9: {
      const TRgb6& c = dac_[dac_read_index_];
      const uint8_t v = dac_read_component_ == 0 ? c.R : dac_read_component_ == 1 ? c.G : c.B;
      if (++dac_read_component_ == 3) {
        dac_read_component_ = 0;
        ++dac_read_index_;
      }
      return v;
    }
    default: return 0xFF;
  }
}

void Vga::Store8(uint16_t offset, uint8_t value) {
  if (Chained()) {
    // Chain-4: the low two address bits pick the plane.
    if (seq_[2] & (1 << (offset & 3))) planes_[offset & 3][offset & 0xFFFC] = value;
    return;
  }
  for (int i = 0; i < enabled_count_; ++i) enabled_[i][offset] = value;
}

void Vga::Store16(uint16_t offset, uint16_t value) {
  Store8(offset, static_cast<uint8_t>(value));
  Store8(static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}

void Vga::StoreRun(uint16_t offset, const uint8_t* bytes, size_t count) {
  if (Chained()) {
    for (size_t i = 0; i < count; ++i)
      Store8(static_cast<uint16_t>(offset + i), bytes[i]);
    return;
  }
  while (count > 0) {
    const size_t piece = std::min(count, kPlaneBytes - offset);
    for (int i = 0; i < enabled_count_; ++i)
      std::memcpy(enabled_[i] + offset, bytes, piece);
    bytes += piece;
    count -= piece;
    offset = static_cast<uint16_t>(offset + piece);
  }
}

uint8_t* Vga::PlaneView(uint16_t offset, size_t bytes) {
  if (Chained() || enabled_count_ != 1 || offset + bytes > kPlaneBytes) return nullptr;
  return enabled_[0] + offset;
}

void Vga::ScanOut(uint8_t* out) const {
  std::memset(out, 0, kScreenWidth * kScreenHeight);
  if (mode_ == 3) return;
  const uint16_t start = StartAddress();
  if (Chained()) {
    // Mode 13h as the BIOS leaves it: 200 rows of 320 linear bytes.
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < kScreenWidth; ++x) {
        const uint16_t a = static_cast<uint16_t>(start * 4 + y * 320 + x);
        out[y * kScreenWidth + x] = planes_[a & 3][a & 0xFFFC];
      }
    return;
  }
  // Planar: a row is Offset x 2 addresses, four pixels per address, one in
  // each plane.
  const int stride = crtc_[0x13] * 2;
  const uint8_t* p0 = planes_[0].data();
  const uint8_t* p1 = planes_[1].data();
  const uint8_t* p2 = planes_[2].data();
  const uint8_t* p3 = planes_[3].data();
  for (int y = 0; y < kScreenHeight; ++y) {
    uint8_t* __restrict row = out + y * kScreenWidth;
    const uint16_t base = static_cast<uint16_t>(start + y * stride);
    int k = 0;
#if defined(__SSE2__)
    // Sixteen addresses at a time: interleave the four planes' bytes (only
    // where the row does not wrap round the planes).
    if (base + kScreenWidth / 4 <= 65536)
      for (; k + 16 <= kScreenWidth / 4; k += 16) {
        const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p0 + base + k));
        const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p1 + base + k));
        const __m128i a2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p2 + base + k));
        const __m128i a3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p3 + base + k));
        const __m128i lo01 = _mm_unpacklo_epi8(a0, a1), hi01 = _mm_unpackhi_epi8(a0, a1);
        const __m128i lo23 = _mm_unpacklo_epi8(a2, a3), hi23 = _mm_unpackhi_epi8(a2, a3);
        __m128i* out = reinterpret_cast<__m128i*>(row + 4 * k);
        _mm_storeu_si128(out, _mm_unpacklo_epi16(lo01, lo23));
        _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(lo01, lo23));
        _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(hi01, hi23));
        _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(hi01, hi23));
      }
#endif
    for (; k < kScreenWidth / 4; ++k) {
      const uint16_t a = static_cast<uint16_t>(base + k);  // addresses wrap at 64 KB
      row[4 * k] = p0[a];
      row[4 * k + 1] = p1[a];
      row[4 * k + 2] = p2[a];
      row[4 * k + 3] = p3[a];
    }
  }
}

void Vga::ScanOutRgb(uint8_t* rgb) const {
  std::array<uint8_t, kScreenWidth * kScreenHeight> indices;
  ScanOut(indices.data());
  uint8_t wide[256][3];
  for (int i = 0; i < 256; ++i) {
    wide[i][0] = Widen6To8(dac_[i].R);
    wide[i][1] = Widen6To8(dac_[i].G);
    wide[i][2] = Widen6To8(dac_[i].B);
  }
  for (size_t i = 0; i < indices.size(); ++i, rgb += 3) std::memcpy(rgb, wide[indices[i]], 3);
}

namespace {

// Eight bytes from `p` with the first in the low byte, whatever the host's
// byte order; compilers make this one load.
inline uint64_t LoadLow8(const uint8_t* p) {
  return uint64_t{p[0]} | uint64_t{p[1]} << 8 | uint64_t{p[2]} << 16 | uint64_t{p[3]} << 24 |
         uint64_t{p[4]} << 32 | uint64_t{p[5]} << 40 | uint64_t{p[6]} << 48 |
         uint64_t{p[7]} << 56;
}

}  // namespace

// A screen row is 80 addresses, four pixels each, pixel 4k + p in plane p.
// Eight addresses of each plane are read as one word, and their bytes taken
// in turn, so that the bytes of the planes cost four loads per 32 pixels;
// what is left is, per pixel, the one palette load and the one store that
// cannot be avoided. With SSE2 the four words of an address go out in one
// 16-byte store instead of four: on processors that share their address
// units between loads and stores, that is the difference.
template <bool kSse2>
void Vga::ScanOutWordsWith(uint32_t* pixels, const TWordTable& colour) const {
  if (mode_ == 3 || Chained()) {
    // Text mode and plain mode 13h, which the show only passes through.
    std::vector<uint8_t> indices(kScreenWidth * kScreenHeight);
    ScanOut(indices.data());
    for (size_t i = 0; i < indices.size(); ++i) pixels[i] = colour[indices[i]];
    return;
  }
  const uint16_t start = StartAddress();
  const int stride = crtc_[0x13] * 2;
  for (int y = 0; y < kScreenHeight; ++y) {
    uint32_t* __restrict row = pixels + y * kScreenWidth;
    const uint16_t base = static_cast<uint16_t>(start + y * stride);
    if (base + kScreenWidth / 4 > 65536) {
      // A row that wraps round the planes, address by address.
      for (int k = 0; k < kScreenWidth / 4; ++k) {
        const uint16_t a = static_cast<uint16_t>(base + k);
        for (int p = 0; p < 4; ++p) row[4 * k + p] = colour[planes_[p][a]];
      }
      continue;
    }
    for (int k = 0; k < kScreenWidth / 4; k += 8) {
      uint64_t w[4];
      for (int p = 0; p < 4; ++p) w[p] = LoadLow8(planes_[p].data() + base + k);
      for (int j = 0; j < 8; ++j) {
        const int shift = 8 * j;
        uint32_t* const out = row + 4 * (k + j);
#if defined(__SSE2__)
        if constexpr (kSse2) {
          __m128i c[4];
          for (int p = 0; p < 4; ++p)
            c[p] = _mm_cvtsi32_si128(static_cast<int>(colour[(w[p] >> shift) & 0xFF]));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                           _mm_unpacklo_epi64(_mm_unpacklo_epi32(c[0], c[1]),
                                              _mm_unpacklo_epi32(c[2], c[3])));
          continue;
        }
#endif
        for (int p = 0; p < 4; ++p) out[p] = colour[(w[p] >> shift) & 0xFF];
      }
    }
  }
}

Vga::TWordTable Vga::XrgbTable() const {
  TWordTable colour;
  for (int i = 0; i < 256; ++i)
    colour[i] = uint32_t{Widen6To8(dac_[i].R)} << 16 | uint32_t{Widen6To8(dac_[i].G)} << 8 |
                Widen6To8(dac_[i].B);
  return colour;
}

void Vga::ScanOutWords(uint32_t* pixels, const TWordTable& words) const {
#if defined(__SSE2__)
  ScanOutWordsWith<true>(pixels, words);
#else
  ScanOutWordsWith<false>(pixels, words);
#endif
}

void Vga::ScanOutXrgb(uint32_t* pixels) const { ScanOutWords(pixels, XrgbTable()); }

void Vga::ScanOutXrgbPortable(uint32_t* pixels) const {
  ScanOutWordsWith<false>(pixels, XrgbTable());
}

void DecodePage(const Vga& vga, uint16_t start, uint8_t* indices) {
  for (int y = 0; y < Vga::kScreenHeight; ++y)
    for (int x = 0; x < Vga::kScreenWidth; ++x)
      indices[y * Vga::kScreenWidth + x] =
          vga.Plane(x & 3)[static_cast<uint16_t>(start + 80 * y + x / 4)];
}

}  // namespace pc
