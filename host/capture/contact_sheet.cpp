/*
 * Collects one picture per scene while the show plays and lays them out as a grid. Offer sees each
 * presented page and keeps overwriting one candidate until the clock reaches the middle of the
 * scene's hold, when Commit moves it into the list; taken_ then blocks further copies until the
 * scene changes. A transition or a new scene commits early. Encode commits whatever is still
 * pending, then draws cells and captions into an indexed image.
 */
#include "host/capture/contact_sheet.h"

#include <cstdio>

#include "assets/assets.h"
#include "scenes/scene.h"
#include "support/indexed_png.h"

namespace {

constexpr int kColumns = 6;
constexpr int kGap = 4;
constexpr int kLabel = 20;  // a text row of the font and some air
constexpr int kCellW = pc::Vga::kScreenWidth + kGap;
constexpr int kCellH = pc::Vga::kScreenHeight + kLabel + kGap;

// Text in the show's own font, straight onto the sheet.
void Label(TIndexedImage& sheet, int x, int y, const std::string& text, uint8_t colour) {
  for (unsigned char c : text) {
    // A glyph is 16 bytes, one per row, with the leftmost pixel in the top bit.
    for (int r = 0; r < 16; ++r)
      for (int b = 0; b < 8; ++b)
        if (FontData[c * 16 + r] & (0x80 >> b))
          sheet.Pixels[static_cast<size_t>(y + r) * sheet.Width + x + b] = colour;
    x += 8;
  }
}

}  // namespace

void TContactSheet::Commit() {
  // taken_ starts out true, so the first Commit, before a scene was seen, adds no empty cell.
  if (!taken_) cells_.push_back(candidate_);
  taken_ = true;
}

void TContactSheet::Offer(const pc::Vga& vga, const TShowProbe& probe) {
  if (!probe.Current) return;
  if (probe.Transition) {
    Commit();  // a hold too short to reach its middle keeps its last page
    return;
  }
  if (probe.Scene != holding_) {
    Commit();
    holding_ = probe.Scene;
    taken_ = false;
    // The hold ends on the first pass past the duration.
    const uint32_t end = probe.Current->StartTime +
                         (static_cast<uint32_t>(probe.Current->Duration) + 1) * 64;
    // With StartTime 1000 and Duration 9, end is 1640; first seen at 1000, the middle is 1320.
    middle_ = probe.Clock + (end - probe.Clock) / 2;
    candidate_.Scene = probe.Scene;
    candidate_.StartSeconds = static_cast<uint32_t>(probe.Current->StartTime - show_start_) /
                              static_cast<double>(pc::kTimerHz);
    candidate_.Pixels.resize(pc::Vga::kScreenWidth * pc::Vga::kScreenHeight);
  }
  if (taken_) return;
  vga.ScanOut(candidate_.Pixels.data());
  // The signed difference still orders the two readings when the 32-bit clock wraps between them.
  if (static_cast<int32_t>(probe.Clock - middle_) >= 0) Commit();
}

std::vector<uint8_t> TContactSheet::Encode(const TPalette6& palette) {
  Commit();
  // Rounds up: 7 cells give (7 + 5) / 6 = 2 rows.
  const int rows = static_cast<int>((cells_.size() + kColumns - 1) / kColumns);
  TIndexedImage sheet;
  sheet.Width = kColumns * kCellW + kGap;
  sheet.Height = rows * kCellH + kGap;
  sheet.Pixels.assign(static_cast<size_t>(sheet.Width) * sheet.Height, 8);
  for (size_t i = 0; i < cells_.size(); ++i) {
    const Cell& cell = cells_[i];
    const int x0 = kGap + static_cast<int>(i % kColumns) * kCellW;
    const int y0 = kGap + static_cast<int>(i / kColumns) * kCellH;
    for (int y = 0; y < pc::Vga::kScreenHeight; ++y)
      std::copy_n(&cell.Pixels[y * pc::Vga::kScreenWidth], pc::Vga::kScreenWidth,
                  &sheet.Pixels[static_cast<size_t>(y0 + y) * sheet.Width + x0]);
    for (int y = 0; y < kLabel; ++y)
      std::fill_n(&sheet.Pixels[static_cast<size_t>(y0 + pc::Vga::kScreenHeight + y) * sheet.Width + x0],
                  pc::Vga::kScreenWidth, 0);
    char text[48];
    const int minutes = static_cast<int>(cell.StartSeconds / 60);
    std::snprintf(text, sizeof text, "scene %d   %d:%04.1f", cell.Scene, minutes,
                  cell.StartSeconds - 60 * minutes);
    Label(sheet, x0 + 4, y0 + pc::Vga::kScreenHeight + 2, text, 15);
  }
  return EncodeIndexedPng(sheet, palette);
}
