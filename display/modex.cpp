#include "display/modex.h"

#include "display/palette.h"
#include "platform/platform.h"

const uint16_t CrtcTable[10] = {
    0x0D06,  // vertical total: 525 lines
    0x3E07,  // overflow: bit 8/9 of the vertical values below
    0x4109,  // maximum scan line: each row is shown twice
    0xEA10,  // vertical retrace start
    0x8C11,  // vertical retrace end, and the protect bit set again
    0xDF12,  // vertical display end: 480 lines
    0xE715,  // start vertical blanking
    0x0616,  // end vertical blanking
    0x0014,  // underline location: doubleword addressing off
    0xE317,  // mode control: byte addressing on
};

void SetModeX() {
  platform::SetVideoMode(0x13);
  platform::Out16(0x3C4, 0x0604);  // memory mode: chain-4 and odd/even off
  platform::Out16(0x3C4, 0x0100);  // synchronous reset while the clock changes
  platform::Out8(0x3C2, 0xE3);     // 25 MHz dot clock, 480-line sync polarity
  platform::Out16(0x3C4, 0x0300);  // sequencer running again
  platform::Out8(0x3D4, 0x11);     // unlock CRTC registers 0-7
  platform::Out8(0x3D5, static_cast<uint8_t>(platform::In8(0x3D5) & 0x7F));
  for (uint16_t word : CrtcTable) platform::Out16(0x3D4, word);
  platform::Out16(0x3C4, 0x0F02);  // map mask: all four planes
  // 65,535 word stores wrap once round the window: every byte of all four
  // planes, margins included, becomes colour 0.
  uint16_t offset = 0;
  for (int i = 0; i < 65535; ++i, offset += 2) platform::Store16(offset, 0);
}

void SetPalette() {
  // The three ramps, 64-255, one triple after another: the DAC's index
  // advances by itself after each blue.
  platform::Out8(0x3C8, 64);
  for (int e = 64; e < 256; ++e) {
    const TRgb6 c = RampColour(e);
    platform::Out8(0x3C9, c.R);
    platform::Out8(0x3C9, c.G);
    platform::Out8(0x3C9, c.B);
  }
  platform::Out8(0x3C8, FixedColours[0]);
  for (int i = 1; i < 100; ++i) platform::Out8(0x3C9, FixedColours[i]);
}
