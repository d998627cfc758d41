#pragma once
// Picture sources: a small text language of shapes, gradients over palette
// ramps and pixel blocks, rendered without anti-aliasing straight into
// palette indices. See tools/art/README.md for the language.

#include <array>
#include <stdexcept>
#include <string>

#include "support/indexed_png.h"

// A fault in a source or an asset. The message starts with the file name
// (and the line, for sources).
class TArtError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TPictureSize {
  int Width, Height;
};

// The sizes of the show's nine pictures, numbered 1 to 9.
TPictureSize PictureSize(int number);

// Picture 5 tiles the credits backdrop and must be opaque.
constexpr int kBackdropPicture = 5;
constexpr uint8_t kTransparent = 255;

using TAllowed = std::array<bool, 256>;

struct TRenderedPicture {
  TIndexedImage Image;
  int Number = 0;     // 0 when the source names no picture (a free size)
  TAllowed Allowed{};  // the entries the source declares, 255 included
};

// Renders a source. Throws TArtError naming the line of the first fault,
// including a source that asks for more work or memory than a picture needs:
// more than `max_shape_tests` tests of a point against a shape, as estimated
// before each command (the largest picture of the show takes 5e7).
inline constexpr double kMaxShapeTests = 1e9;
TRenderedPicture RenderSource(const std::string& text, const std::string& name,
                              double max_shape_tests = kMaxShapeTests);
// The same from a file of at most kMaxSourceBytes.
inline constexpr size_t kMaxSourceBytes = size_t{1} << 20;
TRenderedPicture RenderSourceFile(const std::string& path);

// The rules every picture of the show keeps: its size, only the allowed
// entries, and no transparent pixel in the backdrop. `name` is the file.
void CheckPicture(const TIndexedImage& image, int number, const TAllowed& allowed,
                  const std::string& name);
