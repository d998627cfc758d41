#pragma once
// Where the 320x240 picture goes in a window, in the window's real pixels
// (on a HiDPI screen these are more than the window's size in points).
//
// Pixels stay square and sharp: the picture is scaled by a whole number and
// centred on black. Where the window is to be filled, the picture is first
// scaled up by the largest whole number that fits, sharply, and only that
// intermediate picture is smoothed up to the final 4:3 size, so the blur
// covers the fraction of a pixel that a whole number cannot reach and
// nothing more.

enum class ScaleMode {
  kInteger,  // the largest whole multiple that fits, black around it
  kFill,     // as large as fits at 4:3, sharp prescale then smoothing
};

struct TRect {
  int X = 0, Y = 0, W = 0, H = 0;
  bool operator==(const TRect&) const = default;
};

struct TPictureLayout {
  int Factor = 1;  // the sharp scale: the picture is first drawn at Factor x 320 by Factor x 240
  TRect Dest;      // where it finally lands
  // Whether Dest differs from the sharp size, so that the last step has to
  // filter. Never at a whole multiple.
  bool Smooth = false;
};

inline constexpr int kPictureWidth = 320;
inline constexpr int kPictureHeight = 240;

TPictureLayout LayOutPicture(int output_w, int output_h, ScaleMode mode);

// The largest window multiple --scale takes: 2560x1920.
inline constexpr int kMaxWindowScale = 8;

// The window's size as a multiple of 320x240 on a desktop whose usable area
// (less the window's frame) is usable_w x usable_h: `requested` where it
// fits, else, and for 0, the largest multiple that does, from 1 to
// kMaxWindowScale. A window taller than the screen would put its title bar
// out of reach.
int WindowFactor(int requested, int usable_w, int usable_h);

struct TSize {
  int W = 0, H = 0;
  bool operator==(const TSize&) const = default;
};

// On a desktop whose usable area is smaller than the picture at 1x, the
// window that fits it: the largest 4:3 size within it (at least 4x3), where
// the picture is drawn smaller. {0, 0} where 320x240 fits.
TSize ShrunkWindow(int usable_w, int usable_h);

// The study window (nulvane --study) with the picture at `scale`: room for
// the left column (the picture, its controls, the timeline and the key map
// under it) and the panels beside it, within a usable desktop of
// usable_w x usable_h where that is known (more than 0); a column that
// still does not fit scrolls.
TSize StudyWindowSize(int scale, int usable_w, int usable_h);
