#include "tools/art/art_source.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "support/read_file.h"

namespace {

constexpr TPictureSize kPictureSizes[9] = {
    {48, 48}, {48, 48}, {48, 48}, {118, 130}, {96, 96},
    {122, 123}, {256, 152}, {183, 97}, {203, 162}};

// Labels: a 3x5 pixel alphabet for key caps, screens and bottle labels.
const std::map<char, const char*>& TinyGlyphs() {
  static const std::map<char, const char*> glyphs = {
      {'A', ".#.#.#####.##.#"}, {'B', "##.#.###.#.###."}, {'C', ".###..#..#...##"},
      {'D', "##.#.##.##.###."}, {'E', "####..##.#..###"}, {'F', "####..##.#..#.."},
      {'G', ".###..#.##.#.##"}, {'H', "#.##.#####.##.#"}, {'I', "###.#..#..#.###"},
      {'J', "..#..#..##.#.#."}, {'K', "#.##.###.#.##.#"}, {'L', "#..#..#..#..###"},
      {'M', "#.########.##.#"}, {'N', "##.#.##.##.##.#"}, {'O', ".#.#.##.##.#.#."},
      {'P', "##.#.###.#..#.."}, {'Q', ".#.#.##.###..##"}, {'R', "##.#.###.#.##.#"},
      {'S', ".###...#...###."}, {'T', "###.#..#..#..#."}, {'U', "#.##.##.##.####"},
      {'V', "#.##.##.##.#.#."}, {'W', "#.##.########.#"}, {'X', "#.##.#.#.#.##.#"},
      {'Y', "#.##.#.#..#..#."}, {'Z', "###..#.#.#..###"}, {'0', "####.##.##.####"},
      {'1', ".#.##..#..#.###"}, {'2', "##...#.#.#..###"}, {'3', "##...#.#...###."},
      {'4', "#.##.####..#..#"}, {'5', "####..##...###."}, {'6', ".###..####.####"},
      {'7', "###..#.#..#..#."}, {'8', "####.#####.####"}, {'9', "####.####..###."},
      {' ', "..............."}, {'-', "......###......"}, {'=', "...###...###..."},
      {'[', "##.#..#..#..##."}, {']', ".##..#..#..#.##"}, {';', "....#.....#.#.."},
      {'\'', ".#..#.........."}, {',', "..........#.#.."}, {'.', ".............#."},
      {'/', "..#..#.#.#..#.."}, {'\\', "#..#...#...#..#"}, {'`', "#...#.........."},
      {':', "....#.....#...."}, {'>', "#...#...#.#.#.."}, {'<', "..#.#.#...#...#"},
      {'_', "............###"}, {'+', "....#.###.#...."}, {'!', ".#..#..#.....#."},
      {'?', "##...#.#.....#."}, {'*', "#.#.#.#.#......"}, {'#', "#.#####.#####.#"},
      {'(', ".#.#..#..#...#."}, {')', ".#...#..#..#.#."}, {'^', ".#.#.#........."},
      {'|', ".#..#..#..#..#."}, {'{', ".##.#.##..#..##"}, {'}', "##..#..##.#.##."},
      {'$', ".####..#..####."}, {'@', ".#.#.#####...##"}, {'%', "#....#.#.#....#"},
      {'&', ".#.#.#.#.#.#.##"}, {'~', "....####......."}, {'"', "#.##.#........."},
  };
  return glyphs;
}

// What a source may ask for. Real pictures stay far below all of these; the
// limits keep a wrong or hostile source from running for hours or taking
// all memory.
constexpr double kMaxNumber = 1e6;            // any coordinate, radius or factor
constexpr int kMaxWhole = 1000000;            // any whole number
constexpr int kMaxRimWidth = 64;              // bevel and edge widths
constexpr int kMaxCopies = 4096;              // all repeats of one command together
constexpr size_t kMaxPrefixes = 32;           // repeat, move, shear, flip before a shape
constexpr size_t kMaxPoints = 4096;           // points of one poly or line
constexpr size_t kMaxMaskBytes = size_t{64} << 20;

// Floors a value that may lie far outside any picture: nullopt when it does
// not fit [lo, hi], so that no conversion overflows.
std::optional<int> FloorWithin(double v, int lo, int hi) {
  const double f = std::floor(v);
  if (!(f >= lo && f <= hi)) return std::nullopt;
  return static_cast<int>(f);
}

struct TPoint {
  double X, Y;
};

using TShape = std::function<bool(TPoint)>;
using TPaint = std::function<int(TPoint)>;

struct TSourceLine {
  int Number;
  std::vector<std::string> Words;
};

// A prefix of a drawing command, as an inverse transform of the points the
// shape is tested at.
struct TStep {
  char Kind;  // 'r' repeat, 'm' move, 'x' flip x, 'y' flip y, 's' shear
  int Count;  // copies, for a repeat
  double A, B;
};

struct TClip {
  bool Inside;  // "in": draw only inside the mask; "out": only outside
  const std::vector<uint8_t>* Mask;
};

struct TStore {
  std::string Name;
  bool Add;  // "add" to the mask rather than replace it ("as")
};

// One drawing command as read: what to draw, how to colour it, where it
// may draw and which masks keep it.
struct TDrawCommand {
  std::vector<TStep> Steps;
  TShape Shape;
  TPaint Paint;  // null for "none"
  std::optional<int> BevelLight, BevelDark, Edge;
  int BevelWidth = 1, EdgeWidth = 1;
  std::vector<TClip> Clips;
  bool ClipOpaque = false;  // "in opaque": only over pixels already drawn
  std::vector<TStore> Store;
  std::array<bool, 2> Mirrored{};  // in x and in y, for the masks
};

class TRenderer {
 public:
  TRenderer(const std::string& name, double max_shape_tests)
      : name_(name), max_shape_tests_(max_shape_tests) {
    allowed_.fill(false);
  }

  TRenderedPicture Run(const std::string& text);

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw TArtError(name_ + ":" + std::to_string(line_) + ": " + what);
  }

  // Words of the current command, taken one after another.
  const std::string& Next(const char* what) {
    if (at_ >= words_.size()) Fail(std::string("expected ") + what);
    return words_[at_++];
  }
  bool Peek(const std::string& w) const { return at_ < words_.size() && words_[at_] == w; }
  bool PeekNumber() const {
    if (at_ >= words_.size()) return false;
    char* end = nullptr;
    std::strtod(words_[at_].c_str(), &end);
    return end && *end == 0 && !words_[at_].empty();
  }
  double Number(const char* what) {
    const std::string& w = Next(what);
    char* end = nullptr;
    const double v = std::strtod(w.c_str(), &end);
    if (w.empty() || *end || !std::isfinite(v))
      Fail(std::string("expected ") + what + ", found '" + Quote(w) + "'");
    if (std::fabs(v) > kMaxNumber)
      Fail(std::string(what) + " " + Quote(w) + " lies outside -1000000..1000000");
    return v;
  }
  // Digits with an optional sign: counts, sizes and entries are never written
  // with a fraction or an exponent.
  int Int(const char* what) {
    const std::string& w = Next(what);
    const char* first = w.c_str() + (w.size() > 1 && w[0] == '+');
    const char* last = w.c_str() + w.size();
    long long v = 0;
    const auto [end, err] = std::from_chars(first, last, v);
    if (w.empty() || end != last || (err != std::errc() && err != std::errc::result_out_of_range))
      Fail(std::string("expected ") + what + " (a whole number), found '" + Quote(w) + "'");
    if (err != std::errc() || v < -kMaxWhole || v > kMaxWhole)
      Fail(std::string(what) + " " + Quote(w) + " lies outside -1000000..1000000");
    return static_cast<int>(v);
  }
  int Int(const char* what, int lo, int hi) {
    const int v = Int(what);
    if (v < lo || v > hi)
      Fail(std::string(what) + " must be " + std::to_string(lo) + "-" + std::to_string(hi) +
           ", is " + std::to_string(v));
    return v;
  }
  // A word as a message quotes it: a short prefix of a long one.
  static std::string Quote(const std::string& w) {
    return w.size() <= 24 ? w : w.substr(0, 24) + "...";
  }
  int Colour(const char* what = "a colour") {
    const int c = Int(what);
    if (c < 0 || c > 255) Fail("colour " + std::to_string(c) + " is not a palette entry");
    return c;
  }
  // "12", "64-127" (either direction) or a ramp's name.
  std::vector<int> Ramp() {
    const std::string w = Next("a ramp");
    if (auto it = ramps_.find(w); it != ramps_.end()) return it->second;
    std::vector<int> out;
    AppendEntries(w, out);
    return out;
  }
  void AppendEntries(const std::string& w, std::vector<int>& out) {
    int a = 0, b = 0;
    char dash = 0;
    std::istringstream in(w);
    if (!(in >> a)) Fail("'" + Quote(w) + "' is neither an entry, a range nor a ramp");
    if (in >> dash) {
      if (dash != '-' || !(in >> b) || in.get() != EOF) Fail("'" + Quote(w) + "' is not a range a-b");
    } else {
      b = a;
    }
    if (a < 0 || a > 255 || b < 0 || b > 255) Fail("'" + Quote(w) + "' lies outside 0-255");
    for (int c = a;; c += (b >= a ? 1 : -1)) {
      out.push_back(c);
      if (c == b) break;
    }
  }

  void NeedSize() const {
    if (width_ == 0) Fail("the picture's size is not set yet (picture N or size W H first)");
    if (!have_allow_) Fail("no allow line before the first drawing");
  }

  void Put(int x, int y, int c) {
    if (!allowed_[c]) Fail("colour " + std::to_string(c) + " is not in this picture's allow list");
    pixels_[size_t(y) * width_ + x] = static_cast<uint8_t>(c);
  }

  void RejectNul(const std::vector<TSourceLine>& lines);
  void Command(const std::vector<TSourceLine>& lines, size_t& i);
  void EndOfCommand() const;
  void SetSize(const std::string& cmd);
  void Allow();
  void Wrap();
  void DefineRamp();
  void Legend();
  void Background();
  TRenderedPicture Result() const;

  TShape ParseShape();
  TShape ParseAll(const std::string& kind);
  TShape ParseRect(const std::string& kind);
  TShape ParseEllipse(const std::string& kind);
  TShape ParseRing(const std::string& kind);
  TShape ParsePoly(const std::string& kind);
  TShape ParseLine(const std::string& kind);
  TShape ParseMaskShape(const std::string& kind);
  TShape ParseText(const std::string& kind);
  TPaint ParsePaint();
  TPaint ParseLinear();
  TPaint ParseRadial();
  void CountWork(long copies, size_t prefixes, int rim_width);
  void CheckMaskRoom(const std::string& name);
  void Draw();
  TDrawCommand ParseDraw();
  void ParsePrefixes(std::vector<TStep>& steps);
  std::array<bool, 2> CheckMirrors(const std::vector<TStep>& steps) const;
  void ParseOptions(TDrawCommand& c);
  std::optional<TPoint> Locate(const TShape& shape, const std::vector<TStep>& chain, int px,
                               int py) const;
  bool Clipped(const TDrawCommand& c, int x, int y) const;
  std::optional<int> PixelColour(const TDrawCommand& c, const std::vector<TStep>& chain, int x,
                                 int y, TPoint q) const;
  std::vector<uint8_t> Rasterise(const TDrawCommand& c);
  void StoreMasks(const TDrawCommand& c, const std::vector<uint8_t>& drawn);
  void Outline();
  void PixelBlock(const std::vector<TSourceLine>& lines, size_t& i);

  std::string name_;
  int line_ = 0;
  std::vector<std::string> words_;
  size_t at_ = 0;

  int number_ = 0;
  int width_ = 0, height_ = 0;
  bool wrap_ = false;
  bool have_allow_ = false;
  TAllowed allowed_;
  std::vector<uint8_t> pixels_;
  std::map<std::string, std::vector<int>> ramps_;
  std::map<std::string, std::vector<uint8_t>> masks_;
  std::map<char, int> legend_;
  // Masks that hold pixels drawn mirrored, in x and in y (see Draw).
  std::map<std::string, std::array<bool, 2>> mirrored_;
  std::string shape_mask_;  // the mask the current command draws, if any
  double shape_cost_ = 1;   // tests per pixel of the last shape parsed
  double shape_tests_ = 0;  // estimated so far, for the whole source
  double max_shape_tests_;
};

std::vector<TSourceLine> SplitLines(const std::string& text) {
  std::vector<TSourceLine> lines;
  std::istringstream in(text);
  std::string raw;
  int number = 0;
  while (std::getline(in, raw)) {
    ++number;
    TSourceLine line{number, {}};
    std::string word;
    bool quoted = false, in_word = false;
    for (char ch : raw) {
      if (quoted) {
        if (ch == '"') quoted = false;
        else word += ch;
      } else if (ch == '"') {
        quoted = in_word = true;
      } else if (ch == '#') {
        break;
      } else if (ch == ' ' || ch == '\t' || ch == '\r') {
        if (in_word) line.Words.push_back(word);
        word.clear();
        in_word = false;
      } else {
        word += ch;
        in_word = true;
      }
    }
    if (in_word) line.Words.push_back(word);
    // Pixel rows keep their raw text; the '#' of a row is not a comment there.
    line.Words.insert(line.Words.begin(), raw);
    lines.push_back(std::move(line));
  }
  return lines;
}

bool InPolygon(const std::vector<std::vector<TPoint>>& contours, TPoint p) {
  bool inside = false;  // even-odd: holes are contours inside contours
  for (const auto& c : contours)
    for (size_t i = 0, j = c.size() - 1; i < c.size(); j = i++) {
      const TPoint a = c[i], b = c[j];
      if ((a.Y > p.Y) != (b.Y > p.Y) &&
          p.X < (b.X - a.X) * (p.Y - a.Y) / (b.Y - a.Y) + a.X)
        inside = !inside;
    }
  return inside;
}

double SegmentDistance(TPoint p, TPoint a, TPoint b) {
  const double dx = b.X - a.X, dy = b.Y - a.Y;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((p.X - a.X) * dx + (p.Y - a.Y) * dy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.X - (a.X + t * dx), p.Y - (a.Y + t * dy));
}

TShape EllipseShape(double cx, double cy, double rx, double ry, double degrees) {
  const double a = degrees * M_PI / 180, c = std::cos(a), s = std::sin(a);
  return [=](TPoint p) {
    const double dx = p.X - cx, dy = p.Y - cy;
    const double u = (dx * c + dy * s) / rx, v = (-dx * s + dy * c) / ry;
    return u * u + v * v <= 1.0;
  };
}

// SHAPE: the word that names it, then its own numbers.
TShape TRenderer::ParseShape() {
  using TShapeReader = TShape (TRenderer::*)(const std::string& kind);
  static const std::map<std::string, TShapeReader> readers = {
      {"all", &TRenderer::ParseAll},         {"rect", &TRenderer::ParseRect},
      {"ellipse", &TRenderer::ParseEllipse}, {"circle", &TRenderer::ParseEllipse},
      {"ring", &TRenderer::ParseRing},       {"poly", &TRenderer::ParsePoly},
      {"line", &TRenderer::ParseLine},       {"mask", &TRenderer::ParseMaskShape},
      {"text", &TRenderer::ParseText},
  };
  const std::string kind = Next("a shape");
  const auto it = readers.find(kind);
  if (it == readers.end()) Fail("unknown shape or command '" + kind + "'");
  return (this->*it->second)(kind);
}

TShape TRenderer::ParseAll(const std::string&) {
  return [](TPoint) { return true; };
}

// rect X Y W H [R]
TShape TRenderer::ParseRect(const std::string&) {
  const double x = Number("x"), y = Number("y"), w = Number("width"), h = Number("height");
  // A radius over half a side rounds that side into a half circle.
  const double r = std::min({PeekNumber() ? Number("corner radius") : 0, w / 2, h / 2});
  return [=](TPoint p) {
    if (p.X < x || p.X >= x + w || p.Y < y || p.Y >= y + h) return false;
    if (r <= 0) return true;
    const double cx = std::clamp(p.X, x + r, x + w - r), cy = std::clamp(p.Y, y + r, y + h - r);
    return std::hypot(p.X - cx, p.Y - cy) <= r;
  };
}

// circle CX CY R | ellipse CX CY RX RY [ANGLE]
TShape TRenderer::ParseEllipse(const std::string& kind) {
  const double cx = Number("centre x"), cy = Number("centre y"), rx = Number("radius");
  const double ry = kind == "circle" ? rx : Number("vertical radius");
  const double angle = kind == "ellipse" && PeekNumber() ? Number("angle") : 0;
  if (rx <= 0 || ry <= 0) Fail("radii must be positive");
  return EllipseShape(cx, cy, rx, ry, angle);
}

// ring CX CY RX RY THICKNESS [ANGLE]
TShape TRenderer::ParseRing(const std::string&) {
  const double cx = Number("centre x"), cy = Number("centre y"), rx = Number("radius"),
               ry = Number("vertical radius"), t = Number("thickness");
  const double angle = PeekNumber() ? Number("angle") : 0;
  if (t <= 0 || t >= std::min(rx, ry)) Fail("ring thickness must be between 0 and the radii");
  const TShape outer = EllipseShape(cx, cy, rx, ry, angle);
  const TShape inner = EllipseShape(cx, cy, rx - t, ry - t, angle);
  return [=](TPoint p) { return outer(p) && !inner(p); };
}

// poly X Y X Y X Y ... [/ X Y ...]: contours, even-odd.
TShape TRenderer::ParsePoly(const std::string&) {
  std::vector<std::vector<TPoint>> contours(1);
  size_t points = 0;
  while (PeekNumber() || Peek("/")) {
    if (Peek("/")) {
      ++at_;
      contours.emplace_back();
      continue;
    }
    const double x = Number("x");
    contours.back().push_back({x, Number("y")});
    if (++points > kMaxPoints) Fail("a polygon has at most 4096 points");
  }
  for (const auto& c : contours)
    if (c.size() < 3) Fail("every polygon contour needs at least three points");
  shape_cost_ = double(points);
  return [contours](TPoint p) { return InPolygon(contours, p); };
}

// line WIDTH X Y X Y ...: a polyline of round-ended segments.
TShape TRenderer::ParseLine(const std::string&) {
  const double half = Number("line width") / 2;
  std::vector<TPoint> pts;
  while (PeekNumber()) {
    const double x = Number("x");
    pts.push_back({x, Number("y")});
    if (pts.size() > kMaxPoints) Fail("a line has at most 4096 points");
  }
  if (pts.size() < 2) Fail("a line needs at least two points");
  shape_cost_ = double(pts.size());
  return [pts, half](TPoint p) {
    for (size_t i = 0; i + 1 < pts.size(); ++i)
      if (SegmentDistance(p, pts[i], pts[i + 1]) <= half) return true;
    return false;
  };
}

// mask NAME: the pixels a stored mask holds.
TShape TRenderer::ParseMaskShape(const std::string&) {
  const std::string mask_name = Next("a mask name");
  auto it = masks_.find(mask_name);
  if (it == masks_.end()) Fail("no mask named '" + mask_name + "'");
  shape_mask_ = mask_name;
  const std::vector<uint8_t>* m = &it->second;
  const int w = width_, h = height_;
  return [m, w, h](TPoint p) {
    const auto x = FloorWithin(p.X, 0, w - 1), y = FloorWithin(p.Y, 0, h - 1);
    return x && y && (*m)[size_t(*y) * w + *x];
  };
}

// text X Y SCALE "TEXT" [PITCH]: the 3x5 label alphabet.
TShape TRenderer::ParseText(const std::string&) {
  const double x = Number("x"), y = Number("y");
  const int scale = Int("text scale", 1, 4096);
  std::string s = Next("a quoted text");
  // Characters normally follow each other every 4 * scale pixels; a
  // number after the text sets another pitch (one label per key cap).
  const double pitch = PeekNumber() ? Number("character pitch") : 4.0 * scale;
  if (pitch < 1) Fail("character pitch must be at least 1");
  std::vector<const char*> glyphs;
  for (char ch : s) {
    const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    auto it = TinyGlyphs().find(up);
    if (it == TinyGlyphs().end()) Fail(std::string("no label glyph for '") + ch + "'");
    glyphs.push_back(it->second);
  }
  return [=](TPoint p) {
    const double dx = p.X - x;
    const auto index = FloorWithin(dx / pitch, 0, int(glyphs.size()) - 1);
    if (!index) return false;
    const auto gx = FloorWithin((dx - *index * pitch) / scale, 0, 2);
    const auto gy = FloorWithin((p.Y - y) / scale, 0, 4);
    return gx && gy && glyphs[*index][*gy * 3 + *gx] == '#';
  };
}

// PAINT: fill C | linear RAMP X0 Y0 X1 Y1 | radial RAMP CX CY R [RY] | none.
TPaint TRenderer::ParsePaint() {
  if (Peek("fill")) {
    ++at_;
    const int c = Colour();
    return [c](TPoint) { return c; };
  }
  if (Peek("linear")) {
    ++at_;
    return ParseLinear();
  }
  if (Peek("radial")) {
    ++at_;
    return ParseRadial();
  }
  if (Peek("none")) {
    ++at_;
    return nullptr;
  }
  Fail("expected a paint (fill, linear, radial or none)");
}

// The ramp's entry a fraction t (0..1) along it.
int RampAt(const std::vector<int>& ramp, double t) {
  return ramp[std::min(ramp.size() - 1, static_cast<size_t>(t * ramp.size()))];
}

TPaint TRenderer::ParseLinear() {
  const std::vector<int> ramp = Ramp();
  const double x0 = Number("x0"), y0 = Number("y0"), x1 = Number("x1"), y1 = Number("y1");
  const double dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
  if (len2 == 0) Fail("a linear gradient needs two different points");
  return [=](TPoint p) {
    return RampAt(ramp, std::clamp(((p.X - x0) * dx + (p.Y - y0) * dy) / len2, 0.0, 1.0));
  };
}

TPaint TRenderer::ParseRadial() {
  const std::vector<int> ramp = Ramp();
  const double cx = Number("centre x"), cy = Number("centre y"), r = Number("radius");
  const double ry = PeekNumber() ? Number("vertical radius") : r;
  if (r <= 0 || ry <= 0) Fail("a radial gradient needs a positive radius");
  return [=](TPoint p) {
    return RampAt(ramp, std::min(1.0, std::hypot((p.X - cx) / r, (p.Y - cy) / ry)));
  };
}

// [repeat N DX DY | move DX DY | shear K Y0 | flipx X | flipy Y]... SHAPE ... PAINT [bevel L D [W]]
// [edge C [W]] [in MASK|opaque] [out MASK] [as MASK] [add MASK]
//
// Read whole first, with every rule checked and its work counted; then
// drawn, copy by copy; then kept in the masks it names.
void TRenderer::Draw() {
  NeedSize();
  const TDrawCommand command = ParseDraw();
  const std::vector<uint8_t> drawn = Rasterise(command);
  StoreMasks(command, drawn);
}

TDrawCommand TRenderer::ParseDraw() {
  TDrawCommand c;
  ParsePrefixes(c.Steps);
  shape_mask_.clear();
  c.Shape = ParseShape();
  c.Mirrored = CheckMirrors(c.Steps);
  c.Paint = ParsePaint();
  ParseOptions(c);

  long copy_count = 1;
  for (const TStep& s : c.Steps) {
    copy_count *= s.Count;
    if (copy_count > kMaxCopies) Fail("the repeats ask for more than 4096 copies");
  }
  if (c.Steps.size() > kMaxPrefixes) Fail("more than 32 prefixes before one shape");
  CountWork(copy_count, c.Steps.size(),
            (c.BevelLight ? c.BevelWidth : 0) + (c.Edge ? c.EdgeWidth : 0));
  return c;
}

void TRenderer::ParsePrefixes(std::vector<TStep>& steps) {
  for (;;) {
    if (Peek("repeat")) {
      ++at_;
      const int n = Int("repeat count", 1, kMaxCopies);
      const double dx = Number("dx");
      steps.push_back({'r', n, dx, Number("dy")});
    } else if (Peek("move")) {
      ++at_;
      const double dx = Number("dx");
      steps.push_back({'m', 1, dx, Number("dy")});
    } else if (Peek("shear")) {
      ++at_;
      const double k = Number("shear factor");
      steps.push_back({'s', 1, k, Number("shear base line")});
    } else if (Peek("flipx") || Peek("flipy")) {
      const char k = words_[at_++][4];
      steps.push_back({k, 1, Number("mirror line"), 0});
    } else {
      return;
    }
  }
}

// A mask holds picture pixels, already where its command put them. A
// mirror of a mask stored mirrored, or two mirrors in one command, would
// put the shape back unmirrored: always a slip, so it is refused. Returns
// the axes the command's pixels end up mirrored in.
std::array<bool, 2> TRenderer::CheckMirrors(const std::vector<TStep>& steps) const {
  std::array<bool, 2> mirrored{};
  for (int axis = 0; axis < 2; ++axis) {
    const char kind = axis == 0 ? 'x' : 'y';
    const std::string flip = std::string("flip") + kind;
    int flips = 0;
    for (const TStep& s : steps) flips += s.Kind == kind;
    if (flips > 1) Fail(flip + " given twice in one command: two mirrors make none");
    const auto held = mirrored_.find(shape_mask_);
    const bool mask_mirrored = held != mirrored_.end() && held->second[axis];
    if (flips && mask_mirrored)
      Fail("mask '" + shape_mask_ + "' was stored mirrored already; " + flip +
           " would mirror it back (draw the mask without it)");
    mirrored[axis] = flips || mask_mirrored;
  }
  return mirrored;
}

void TRenderer::ParseOptions(TDrawCommand& c) {
  while (at_ < words_.size()) {
    const std::string& w = Next("an option");
    if (w == "bevel") {
      c.BevelLight = Colour("a light colour");
      c.BevelDark = Colour("a dark colour");
      if (PeekNumber()) c.BevelWidth = Int("bevel width", 1, kMaxRimWidth);
    } else if (w == "edge") {
      c.Edge = Colour("an edge colour");
      if (PeekNumber()) c.EdgeWidth = Int("edge width", 1, kMaxRimWidth);
    } else if (w == "in" || w == "out") {
      const std::string& m = Next("a mask name");
      if (m == "opaque" && w == "in") {
        c.ClipOpaque = true;
        continue;
      }
      auto it = masks_.find(m);
      if (it == masks_.end()) Fail("no mask named '" + m + "'");
      c.Clips.push_back({w == "in", &it->second});
    } else if (w == "as" || w == "add") {
      c.Store.push_back({Next("a mask name"), w == "add"});
      CheckMaskRoom(c.Store.back().Name);
    } else {
      Fail("unknown option '" + w + "'");
    }
  }
}

// Every copy the repeats ask for, each as a chain of inverse transforms
// (a repeat becomes the move of its copy).
std::vector<std::vector<TStep>> ExpandCopies(const std::vector<TStep>& steps) {
  std::vector<std::vector<TStep>> copies(1);
  for (const TStep& s : steps) {
    std::vector<std::vector<TStep>> next;
    for (const auto& c : copies)
      for (int i = 0; i < s.Count; ++i) {
        auto d = c;
        d.push_back(s.Kind == 'r' ? TStep{'m', 1, s.A * i, s.B * i} : s);
        next.push_back(d);
      }
    copies = std::move(next);
  }
  return copies;
}

// The shape point seen by a pixel centre through one copy's chain, or
// nothing outside the shape. A wrapped picture looks in its neighbouring
// tiles too.
std::optional<TPoint> TRenderer::Locate(const TShape& shape, const std::vector<TStep>& chain,
                                        int px, int py) const {
  const int reach = wrap_ ? 1 : 0;
  for (int oy = -reach; oy <= reach; ++oy)
    for (int ox = -reach; ox <= reach; ++ox) {
      TPoint q{px + 0.5 + ox * width_, py + 0.5 + oy * height_};
      for (const TStep& s : chain) {
        if (s.Kind == 'm') q = {q.X - s.A, q.Y - s.B};
        else if (s.Kind == 'x') q.X = 2 * s.A - q.X;
        else if (s.Kind == 's') q.X -= s.A * (q.Y - s.B);
        else q.Y = 2 * s.A - q.Y;
      }
      if (shape(q)) return q;
    }
  return std::nullopt;
}

// Whether the clips let the command draw at (x, y).
bool TRenderer::Clipped(const TDrawCommand& c, int x, int y) const {
  const size_t i = size_t(y) * width_ + x;
  if (c.ClipOpaque && pixels_[i] == kTransparent) return true;
  for (const auto& clip : c.Clips)
    if (((*clip.Mask)[i] != 0) != clip.Inside) return true;
  return false;
}

// The colour of a pixel inside one copy: the paint's, or the bevel's or
// the edge's where the shape ends within their width; none for a shape
// painted "none" away from its rims.
std::optional<int> TRenderer::PixelColour(const TDrawCommand& c,
                                          const std::vector<TStep>& chain, int x, int y,
                                          TPoint q) const {
  auto in = [&](int px, int py) { return Locate(c.Shape, chain, px, py).has_value(); };
  std::optional<int> colour;
  if (c.Paint) colour = c.Paint(q);
  if (c.BevelLight) {
    bool light = false, dark = false;
    for (int k = 1; k <= c.BevelWidth; ++k) {
      light = light || !in(x - k, y) || !in(x, y - k);
      dark = dark || !in(x + k, y) || !in(x, y + k);
    }
    if (light) colour = *c.BevelLight;
    else if (dark) colour = *c.BevelDark;
  }
  if (c.Edge) {
    bool border = false;
    for (int k = 1; k <= c.EdgeWidth && !border; ++k)
      border = !in(x - k, y) || !in(x + k, y) || !in(x, y - k) || !in(x, y + k);
    if (border) colour = *c.Edge;
  }
  return colour;
}

// Draws every copy; returns the pixels the command covered (1), for the
// masks it is stored in.
std::vector<uint8_t> TRenderer::Rasterise(const TDrawCommand& c) {
  std::vector<uint8_t> drawn(size_t(width_) * height_, 0);
  for (const auto& chain : ExpandCopies(c.Steps))
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) {
        const auto q = Locate(c.Shape, chain, x, y);
        if (!q || Clipped(c, x, y)) continue;
        drawn[size_t(y) * width_ + x] = 1;
        if (const auto colour = PixelColour(c, chain, x, y, *q)) Put(x, y, *colour);
      }
  return drawn;
}

// "as" replaces a mask with what the command covered, "add" adds to it; a
// mask remembers the mirrors of what it holds.
void TRenderer::StoreMasks(const TDrawCommand& c, const std::vector<uint8_t>& drawn) {
  for (const auto& [mask_name, add] : c.Store) {
    auto& m = masks_[mask_name];
    auto& held = mirrored_[mask_name];
    if (!add || m.empty()) {
      m.assign(drawn.size(), 0);
      held = {};
    }
    for (size_t i = 0; i < drawn.size(); ++i) m[i] |= drawn[i];
    for (int axis = 0; axis < 2; ++axis) held[axis] = held[axis] || c.Mirrored[axis];
  }
}

// Adds what a drawing command costs, as shape tests: every pixel of every
// copy, over each wrapped neighbour, and again four times for each pixel of
// rim width (bevel and edge together).
void TRenderer::CountWork(long copies, size_t prefixes, int rim_width) {
  const double per_test = shape_cost_ + double(prefixes);
  const double locates = 1 + 4.0 * rim_width;
  shape_tests_ += double(copies) * width_ * height_ * (wrap_ ? 9 : 1) * locates * per_test;
  shape_cost_ = 1;
  if (shape_tests_ > max_shape_tests_) {
    char figures[64];
    std::snprintf(figures, sizeof figures, "some %.2g shape tests; at most %.2g", shape_tests_,
                  max_shape_tests_);
    Fail(std::string("the source asks for too much work by here (") + figures +
         "): fewer copies, points or smaller rims");
  }
}

// Masks take a byte per pixel each; a source may keep 64 MiB of them.
void TRenderer::CheckMaskRoom(const std::string& name) {
  if (masks_.count(name)) return;
  if ((masks_.size() + 1) * size_t(width_) * height_ > kMaxMaskBytes)
    Fail("mask '" + Quote(name) + "' is one more than fits in 64 MiB at this picture's size");
}

// outline C [4]: transparent pixels next to opaque ones take colour C.
void TRenderer::Outline() {
  NeedSize();
  const int c = Colour("an outline colour");
  bool diagonal = true;
  if (PeekNumber()) {
    const int n = Int("neighbourhood", 4, 8);
    if (n != 4 && n != 8) Fail("outline neighbourhood must be 4 or 8");
    diagonal = n == 8;
  }
  EndOfCommand();
  CountWork(1, 0, 2);
  const std::vector<uint8_t> before = pixels_;
  auto opaque = [&](int x, int y) {
    if (wrap_) x = (x + width_) % width_, y = (y + height_) % height_;
    return x >= 0 && y >= 0 && x < width_ && y < height_ &&
           before[size_t(y) * width_ + x] != kTransparent;
  };
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      if (opaque(x, y)) continue;
      bool near = opaque(x - 1, y) || opaque(x + 1, y) || opaque(x, y - 1) || opaque(x, y + 1);
      if (diagonal)
        near = near || opaque(x - 1, y - 1) || opaque(x + 1, y - 1) || opaque(x - 1, y + 1) ||
               opaque(x + 1, y + 1);
      if (near) Put(x, y, c);
    }
}

// pixels X Y, then rows of legend characters ('.' and ' ' leave the pixel),
// ended by a line "end".
void TRenderer::PixelBlock(const std::vector<TSourceLine>& lines, size_t& i) {
  NeedSize();
  const int x0 = Int("x"), y0 = Int("y");
  EndOfCommand();
  for (int row = 0;; ++row) {
    if (++i >= lines.size()) Fail("pixels block has no 'end' line");
    line_ = lines[i].Number;
    const std::string& raw = lines[i].Words[0];
    if (lines[i].Words.size() == 2 && lines[i].Words[1] == "end") return;
    for (size_t col = 0; col < raw.size(); ++col) {
      const char ch = raw[col];
      if (ch == '.' || ch == ' ' || ch == '\r') continue;
      auto it = legend_.find(ch);
      if (it == legend_.end()) Fail(std::string("'") + ch + "' has no legend entry");
      const int x = x0 + static_cast<int>(col), y = y0 + row;
      if (x < 0 || y < 0 || x >= width_ || y >= height_)
        Fail("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") lies outside the picture");
      Put(x, y, it->second);
    }
  }
}

// A NUL would end a word as strtod reads it, hiding what follows it on the
// line ("0<NUL>garbage" reads as 0): a source with one is no text.
void TRenderer::RejectNul(const std::vector<TSourceLine>& lines) {
  for (const TSourceLine& line : lines)
    if (line.Words[0].find('\0') != std::string::npos) {
      line_ = line.Number;
      Fail("holds a NUL byte; a source is text");
    }
}

TRenderedPicture TRenderer::Run(const std::string& text) {
  const std::vector<TSourceLine> lines = SplitLines(text);
  RejectNul(lines);
  for (size_t i = 0; i < lines.size(); ++i) {
    line_ = lines[i].Number;
    words_.assign(lines[i].Words.begin() + 1, lines[i].Words.end());
    at_ = 0;
    if (!words_.empty()) Command(lines, i);
  }
  return Result();
}

// One line's command; a pixel block reads on to its "end" line (`i`).
void TRenderer::Command(const std::vector<TSourceLine>& lines, size_t& i) {
  const std::string cmd = words_[0];
  ++at_;
  if (cmd == "picture" || cmd == "size") SetSize(cmd);
  else if (cmd == "allow") Allow();
  else if (cmd == "wrap") Wrap();
  else if (cmd == "ramp") DefineRamp();
  else if (cmd == "legend") Legend();
  else if (cmd == "background") Background();
  else if (cmd == "outline") Outline();
  else if (cmd == "pixels") PixelBlock(lines, i);
  else {
    at_ = 0;  // a drawing command: the word is its first prefix or its shape
    Draw();
  }
}

void TRenderer::EndOfCommand() const {
  if (at_ < words_.size()) Fail("unexpected '" + words_[at_] + "'");
}

// picture N (one of the show's nine sizes) | size W H
void TRenderer::SetSize(const std::string& cmd) {
  if (width_) Fail("the size is already set");
  if (cmd == "picture") {
    number_ = Int("picture number");
    if (number_ < 1 || number_ > 9) Fail("there is no picture " + std::to_string(number_));
    width_ = PictureSize(number_).Width;
    height_ = PictureSize(number_).Height;
  } else {
    width_ = Int("width");
    height_ = Int("height");
    if (width_ < 1 || height_ < 1 || width_ > 4096 || height_ > 4096)
      Fail("size must be 1-4096 each way");
  }
  EndOfCommand();
  pixels_.assign(size_t(width_) * height_, kTransparent);
}

// allow ENTRIES...: the palette entries the picture may use, 255 with them.
void TRenderer::Allow() {
  std::vector<int> entries;
  while (at_ < words_.size()) AppendEntries(words_[at_++], entries);
  if (entries.empty()) Fail("allow needs at least one entry");
  for (int c : entries) allowed_[c] = true;
  allowed_[kTransparent] = true;
  have_allow_ = true;
}

// wrap: the picture is a tile, shapes reach round its edges.
void TRenderer::Wrap() {
  EndOfCommand();
  wrap_ = true;
}

// ramp NAME ENTRIES...
void TRenderer::DefineRamp() {
  const std::string ramp_name = Next("a ramp name");
  std::vector<int> entries;
  while (at_ < words_.size()) AppendEntries(words_[at_++], entries);
  if (entries.empty()) Fail("ramp '" + ramp_name + "' has no entries");
  ramps_[ramp_name] = entries;
}

// legend CHARACTER COLOUR, for pixel blocks.
void TRenderer::Legend() {
  const std::string& ch = Next("a legend character");
  if (ch.size() != 1 || ch == ".") Fail("a legend key is one character other than '.'");
  legend_[ch[0]] = Colour();
  EndOfCommand();
}

// background C: every pixel.
void TRenderer::Background() {
  NeedSize();
  const int c = Colour();
  EndOfCommand();
  CountWork(1, 0, 0);
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) Put(x, y, c);
}

// The picture drawn, checked against the show's rules if it is one of its
// nine.
TRenderedPicture TRenderer::Result() const {
  if (!width_) throw TArtError(name_ + ": the source sets no size (picture N or size W H)");
  TRenderedPicture out;
  out.Image.Width = width_;
  out.Image.Height = height_;
  out.Image.Pixels = pixels_;
  out.Number = number_;
  out.Allowed = allowed_;
  if (number_) CheckPicture(out.Image, number_, allowed_, name_);
  return out;
}

}  // namespace

TPictureSize PictureSize(int number) {
  if (number < 1 || number > 9) throw TArtError("there is no picture " + std::to_string(number));
  return kPictureSizes[number - 1];
}

TRenderedPicture RenderSource(const std::string& text, const std::string& name,
                              double max_shape_tests) {
  return TRenderer(name, max_shape_tests).Run(text);
}

TRenderedPicture RenderSourceFile(const std::string& path) {
  std::string text;
  int error = 0;
  switch (const TReadResult result = ReadFileAtMost(path, kMaxSourceBytes, text, error)) {
    case TReadResult::TooLong:
      throw TArtError(path + ": more than 1 MiB; too long for a picture source");
    case TReadResult::Ok:
      break;
    default:
      throw TArtError(path + ": " + DescribeReadFailure(result, error));
  }
  return RenderSource(text, path);
}

void CheckPicture(const TIndexedImage& image, int number, const TAllowed& allowed,
                  const std::string& name) {
  const TPictureSize want = PictureSize(number);
  if (image.Width != want.Width || image.Height != want.Height)
    throw TArtError(name + ": is " + std::to_string(image.Width) + "x" +
                    std::to_string(image.Height) + ", picture " + std::to_string(number) +
                    " must be " + std::to_string(want.Width) + "x" + std::to_string(want.Height));
  for (int y = 0; y < image.Height; ++y)
    for (int x = 0; x < image.Width; ++x) {
      const int c = image.Pixels[size_t(y) * image.Width + x];
      const std::string at = " at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
      if (c == kTransparent && number == kBackdropPicture)
        throw TArtError(name + ": transparent pixel" + at + "; picture 5 must be opaque");
      if (!allowed[c])
        throw TArtError(name + ": colour " + std::to_string(c) + at +
                        " is not allowed for picture " + std::to_string(number));
    }
}
