#pragma once
// A software VGA adapter: the registers the show programs, 256 KB of video
// memory in four planes behind the 64 KB window at A000h, the DAC, and the
// BIOS mode set. Scan-out turns the displayed video page into a 320x240
// picture: a frame on screen.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/dac.h"

namespace pc {

class Vga {
 public:
  static constexpr int kScreenWidth = 320;
  static constexpr int kScreenHeight = 240;
  static constexpr size_t kPlaneBytes = 65536;

  Vga();

  // Port I/O as the CPU does it. A 16-bit write sends the low byte to the
  // port and the high byte to port + 1, which is how index/data pairs such
  // as 3C4h/3C5h are written in one instruction.
  void Out8(uint16_t port, uint8_t value);
  void Out16(uint16_t port, uint16_t value);
  uint8_t In8(uint16_t port);

  // Stores through the window at A000h. In planar (unchained) mode a byte
  // reaches every plane enabled in the Map Mask at that address; offsets wrap
  // at 64 KB as real-mode segment offsets do.
  void Store8(uint16_t offset, uint8_t value);
  void Store16(uint16_t offset, uint16_t value);
  void StoreRun(uint16_t offset, const uint8_t* bytes, size_t count);
  // A write view of video memory, for code that fills a block of one plane
  // itself rather than store by store: `bytes` from `offset` in the one
  // plane the Map Mask enables now. Writing through it is what stores to
  // those addresses with this Map Mask would do. Null where stores would do
  // something else: chain-4 on, none or several planes enabled, or a block
  // that wraps round at 64 KB. The view lives as long as the adapter.
  uint8_t* PlaneView(uint16_t offset, size_t bytes);

  // BIOS video service 00h (int 10h): modes 13h and 3. Mode 13h clears only
  // the video memory the BIOS clears through its chain-4 window, a quarter
  // of each plane; text mode, whose memory is not modelled, all of it.
  void SetMode(uint8_t mode);

  // Called after each write of the CRTC start address high byte: that is
  // the moment a new video page becomes the one on screen.
  void SetFlipListener(std::function<void()> listener) {
    flip_listener_ = std::move(listener);
  }
  // Called with every byte written to a port, before it takes effect: for
  // hosts that show what the program does to the registers.
  void SetPortListener(std::function<void(uint16_t port, uint8_t value)> listener) {
    port_listener_ = std::move(listener);
  }

  uint8_t Mode() const { return mode_; }
  uint16_t StartAddress() const {
    return static_cast<uint16_t>(crtc_[0x0C] << 8 | crtc_[0x0D]);
  }
  uint8_t Sequencer(uint8_t index) const { return seq_[index & 7]; }
  uint8_t Graphics(uint8_t index) const { return gc_[index & 15]; }
  uint8_t Crtc(uint8_t index) const { return crtc_[index & 31]; }
  uint8_t MiscOutput() const { return misc_; }
  const TPalette6& Dac() const { return dac_; }
  const uint8_t* Plane(int p) const { return planes_[p & 3].data(); }

  // The picture on screen as palette indices (320x240 bytes) or as RGB
  // (320x240x3 bytes), 6-bit DAC components widened to 8 bits.
  void ScanOut(uint8_t* indices) const;
  void ScanOutRgb(uint8_t* rgb) const;
  // The picture as 32-bit words 0x00RRGGBB in the host's byte order (what a
  // texture of 32-bit RGB pixels holds), from the planes and the DAC in one
  // pass. The portable way gives the same words without any processor's
  // own instructions.
  void ScanOutXrgb(uint32_t* pixels) const;
  void ScanOutXrgbPortable(uint32_t* pixels) const;
  // The same pass through a table of the caller's: each pixel becomes
  // words[its index], for a host whose pixels are laid out otherwise (a
  // canvas's RGBA bytes, say).
  using TWordTable = std::array<uint32_t, 256>;
  void ScanOutWords(uint32_t* pixels, const TWordTable& words) const;

 private:
  bool Chained() const { return (seq_[4] & 0x08) != 0; }
  void UpdatePlaneList();
  void WriteCrtc(uint8_t index, uint8_t value);
  void WriteDac(uint8_t value);
  TWordTable XrgbTable() const;
  template <bool kSse2>
  void ScanOutWordsWith(uint32_t* pixels, const TWordTable& colour) const;

  std::array<std::array<uint8_t, kPlaneBytes>, 4> planes_{};
  std::array<uint8_t, 8> seq_{};
  std::array<uint8_t, 16> gc_{};
  std::array<uint8_t, 32> crtc_{};
  uint8_t misc_ = 0;
  uint8_t seq_index_ = 0, gc_index_ = 0, crtc_index_ = 0;
  uint8_t mode_ = 3;

  TPalette6 dac_{};
  uint8_t dac_write_index_ = 0, dac_read_index_ = 0;
  uint8_t dac_component_ = 0, dac_read_component_ = 0;
  std::array<uint8_t, 3> dac_latch_{};

  // Planes enabled by the Map Mask, kept as a short list so that a store
  // touches only those.
  std::array<uint8_t*, 4> enabled_{};
  int enabled_count_ = 0;

  std::function<void()> flip_listener_;
  std::function<void(uint16_t, uint8_t)> port_listener_;
};

// Page `start` of video memory as the CRTC would show it with that start
// address in this mode (320x240 bytes): pixel (x, y) is plane x mod 4 at
// start + 80y + x div 4, wrapping at 64 KB.
void DecodePage(const Vga& vga, uint16_t start, uint8_t* indices);

}  // namespace pc
