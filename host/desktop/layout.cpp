#include "host/desktop/layout.h"

#include <algorithm>

namespace {

int WholeFactor(int w, int h) { return std::min(w / kPictureWidth, h / kPictureHeight); }

TRect Centred(int output_w, int output_h, int w, int h) {
  return {(output_w - w) / 2, (output_h - h) / 2, w, h};
}

}  // namespace

TPictureLayout LayOutPicture(int output_w, int output_h, ScaleMode mode) {
  output_w = std::max(output_w, 1);
  output_h = std::max(output_h, 1);
  const int factor = WholeFactor(output_w, output_h);
  if (factor >= 1 && mode == ScaleMode::kInteger)
    return {factor, Centred(output_w, output_h, factor * kPictureWidth, factor * kPictureHeight),
            false};

  // The largest 4:3 rectangle: full height when the window is wider than
  // 4:3, full width otherwise. This is also where a window smaller than the
  // picture itself ends up, whatever the mode.
  int w = output_w, h = output_h;
  if (static_cast<long>(output_w) * 3 >= static_cast<long>(output_h) * 4)
    w = std::max(1, output_h * 4 / 3);
  else
    h = std::max(1, output_w * 3 / 4);
  const int sharp = std::max(1, factor);
  const bool whole = w == sharp * kPictureWidth && h == sharp * kPictureHeight;
  return {sharp, Centred(output_w, output_h, w, h), !whole};
}

TSize ShrunkWindow(int usable_w, int usable_h) {
  if (usable_w >= kPictureWidth && usable_h >= kPictureHeight) return {};
  int w = std::max(usable_w, 4);
  if (static_cast<long>(w) * 3 > static_cast<long>(std::max(usable_h, 3)) * 4)
    w = std::max(usable_h, 3) * 4 / 3;
  w -= w % 4;
  return {w, w / 4 * 3};
}

int WindowFactor(int requested, int usable_w, int usable_h) {
  const int fitting = std::clamp(WholeFactor(usable_w, usable_h), 1, kMaxWindowScale);
  return requested > 0 ? std::min(requested, fitting) : fitting;
}

TSize StudyWindowSize(int scale, int usable_w, int usable_h) {
  // The left column: the picture and 8 points around it, then about 260
  // points of controls, timeline, legend and keys. The panels: 900 points.
  TSize size{std::max(1280, kPictureWidth * scale + 16 + 900),
             std::max(1000, kPictureHeight * scale + 16 + 270)};
  if (usable_w > 0) size.W = std::min(size.W, usable_w);
  if (usable_h > 0) size.H = std::min(size.H, usable_h);
  return size;
}
