#pragma once
// One picture per scene, from the middle of its hold, on one sheet with the
// scene's number and start time under each.

#include <cstdint>
#include <string>
#include <vector>

#include "display/palette.h"
#include "pc/clock.h"
#include "pc/vga.h"
#include "show/sequencer.h"

class TContactSheet {
 public:
  // `show_start` is the clock reading when the program started.
  explicit TContactSheet(uint32_t show_start) : show_start_(show_start) {}

  // Looks at every presented page.
  void Offer(const pc::Vga& vga, const TShowProbe& probe);
  // The sheet as an indexed PNG's bytes.
  std::vector<uint8_t> Encode(const TPalette6& palette);

  size_t Cells() const { return cells_.size(); }

 private:
  struct Cell {
    int Scene;
    double StartSeconds;
    std::vector<uint8_t> Pixels;  // 320x240
  };
  void Commit();

  uint32_t show_start_;
  std::vector<Cell> cells_;
  Cell candidate_{};
  int holding_ = -1;
  bool taken_ = true;
  uint32_t middle_ = 0;
};
