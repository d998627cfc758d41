#include "tools/font/psf_font.h"

#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "display/palette.h"
#include "support/read_file.h"
#include "support/indexed_png.h"
#include "pc/bios_palette.h"

namespace {

[[noreturn]] void Fail(const std::string& name, const std::string& what) {
  throw std::runtime_error(name + ": " + what);
}

std::string Hex2(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02Xh", v & 0xFF);
  return b;
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

// Glyph bitmaps and the Unicode table of a PSF1 file.
TPsfFont ParsePsf1(const std::vector<uint8_t>& b, const std::string& name) {
  if (b.size() < 4) Fail(name, "truncated PSF1 header");
  const uint8_t mode = b[2];
  TPsfFont f;
  f.Width = 8;
  f.Height = b[3];
  f.BytesPerRow = 1;
  const int count = (mode & 0x01) ? 512 : 256;
  const size_t glyph_bytes = f.Height;
  size_t at = 4;
  if (b.size() < at + count * glyph_bytes) Fail(name, "truncated glyph data");
  for (int g = 0; g < count; ++g, at += glyph_bytes)
    f.Glyphs.emplace_back(b.begin() + at, b.begin() + at + glyph_bytes);
  if (!(mode & 0x06)) return f;  // no Unicode table
  // Per glyph: 16-bit characters, FFFEh starts combining sequences (not
  // used here), FFFFh ends the glyph's entry.
  int g = 0;
  bool in_sequence = false;
  while (g < count && at + 1 < b.size()) {
    const unsigned v = b[at] | b[at + 1] << 8;
    at += 2;
    if (v == 0xFFFF) {
      ++g;
      in_sequence = false;
    } else if (v == 0xFFFE) {
      in_sequence = true;
    } else if (!in_sequence) {
      f.GlyphOf.emplace(static_cast<char32_t>(v), g);
    }
  }
  return f;
}

TPsfFont ParsePsf2(const std::vector<uint8_t>& b, const std::string& name) {
  if (b.size() < 32) Fail(name, "truncated PSF2 header");
  const uint32_t header = Le32(b, 8), flags = Le32(b, 12), count = Le32(b, 16),
                 glyph_bytes = Le32(b, 20);
  const uint32_t height = Le32(b, 24), width = Le32(b, 28);
  // Console fonts are at most some dozens of pixels each way; the limit
  // keeps the sizes below far from overflowing.
  if (width < 1 || height < 1 || width > kMaxPsfGlyphSide || height > kMaxPsfGlyphSide)
    Fail(name, "PSF2 glyphs of " + std::to_string(width) + "x" + std::to_string(height) +
                   " pixels; at most " + std::to_string(kMaxPsfGlyphSide) + " each way");
  TPsfFont f;
  f.Height = static_cast<int>(height);
  f.Width = static_cast<int>(width);
  f.BytesPerRow = (f.Width + 7) / 8;
  if (count > 65536 || glyph_bytes != uint32_t(f.Height * f.BytesPerRow))
    Fail(name, "inconsistent PSF2 header");
  size_t at = header;
  if (b.size() < at + size_t(count) * glyph_bytes)
    Fail(name, "truncated glyph data");
  for (uint32_t g = 0; g < count; ++g, at += glyph_bytes)
    f.Glyphs.emplace_back(b.begin() + at, b.begin() + at + glyph_bytes);
  if (!(flags & 1)) return f;
  // Per glyph: UTF-8 characters, FEh starts sequences, FFh ends the entry.
  uint32_t g = 0;
  bool in_sequence = false;
  while (g < count && at < b.size()) {
    const uint8_t c = b[at];
    if (c == 0xFF) {
      ++g;
      in_sequence = false;
      ++at;
      continue;
    }
    if (c == 0xFE) {
      in_sequence = true;
      ++at;
      continue;
    }
    const int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (at + len > b.size()) Fail(name, "truncated Unicode table");
    char32_t u = len == 1 ? c : c & (0x7F >> len);
    for (int i = 1; i < len; ++i) u = u << 6 | (b[at + i] & 0x3F);
    at += len;
    if (!in_sequence) f.GlyphOf.emplace(u, static_cast<int>(g));
  }
  return f;
}

// Code page 437 pictures for the control codes 01h-1Fh, and 7Fh.
constexpr char16_t kControlPictures[32] = {
    0,      0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

// 80h-FFh of code page 866.
constexpr char16_t kHighHalf[128] = {
    // 80h-AFh: capitals, then small letters a to p
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    // B0h-DFh: shades, lines and blocks
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    // E0h-EFh: small letters r to ya
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
    // F0h-FFh
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0};

}  // namespace

TPsfFont ParsePsf(const std::vector<uint8_t>& bytes, const std::string& name) {
  if (bytes.size() >= 2 && bytes[0] == 0x36 && bytes[1] == 0x04)
    return ParsePsf1(bytes, name);
  if (bytes.size() >= 4 && Le32(bytes, 0) == 0x864AB572u)
    return ParsePsf2(bytes, name);
  Fail(name, "not a PSF font (no PSF1 or PSF2 magic)");
}

TPsfFont ReadPsf(const std::string& path) {
  // gzread passes files that are not compressed through unchanged.
  // A pipe or device is read ahead within a time limit: gzread would wait
  // on it for ever.
  TReadResult opened = TReadResult::Ok;
  int open_error = 0;
  const int fd = OpenInput(path, kMaxPsfBytes, opened, open_error);
  if (fd < 0) Fail(path, DescribeReadFailure(opened, open_error));
  gzFile in = gzdopen(fd, "rb");
  if (!in) {
    ::close(fd);
    Fail(path, "cannot open (out of memory)");
  }
  std::vector<uint8_t> bytes;
  uint8_t buf[16384];
  int n = 0;
  // Read no more than a font can hold, whatever the compressed data inflate to.
  while (bytes.size() <= kMaxPsfBytes && (n = gzread(in, buf, sizeof buf)) > 0)
    bytes.insert(bytes.end(), buf, buf + n);
  const int saved_errno = errno;
  int err = Z_OK;
  const char* why = gzerror(in, &err);
  const std::string reason = why ? why : "";
  gzclose(in);
  if (bytes.size() > kMaxPsfBytes)
    Fail(path, "more than " + std::to_string(kMaxPsfBytes >> 20) +
                   " MiB (uncompressed); too big for a console font");
  if (n < 0)
    Fail(path, "cannot read (" + (err == Z_ERRNO ? std::string(std::strerror(saved_errno)) : reason) + ")");
  // gzread ends a gzip stream that stops short, before its end or its CRC
  // and length trailer, as if it were whole; only the error state tells.
  if (err == Z_BUF_ERROR)
    Fail(path, "the compressed data are cut short (unexpected end of file)");
  return ParsePsf(bytes, path);
}

std::vector<char32_t> Cp866Characters(uint8_t code) {
  if (code == 0x00 || code == 0xFF) return {};
  if (code == 0x10) return {0x25BA, 0x25B6};  // right-pointing pointer
  if (code == 0x11) return {0x25C4, 0x25C0};  // left-pointing pointer
  if (code < 0x20) return {kControlPictures[code]};
  if (code == 0x7F) return {0x2302};
  if (code < 0x80) return {code};
  return {kHighHalf[code - 0x80]};
}

TFont8x16 ConvertToCp866(const TPsfFont& psf, const std::string& name,
                         std::vector<uint8_t>* missing) {
  if (psf.Width != 8 || psf.Height != 16)
    Fail(name, "glyphs are " + std::to_string(psf.Width) + "x" +
                   std::to_string(psf.Height) + ", the show needs 8x16");
  if (psf.GlyphOf.empty()) Fail(name, "the font has no Unicode table");
  TFont8x16 out{};
  for (int code = 0; code < 256; ++code) {
    const auto chars = Cp866Characters(static_cast<uint8_t>(code));
    if (chars.empty()) continue;
    int glyph = -1;
    for (char32_t u : chars) {
      auto it = psf.GlyphOf.find(u);
      if (it != psf.GlyphOf.end()) {
        glyph = it->second;
        break;
      }
    }
    if (glyph < 0) {
      if (missing) missing->push_back(static_cast<uint8_t>(code));
      continue;
    }
    for (int r = 0; r < 16; ++r) out[code * 16 + r] = psf.Glyphs[glyph][r];
  }
  return out;
}

void CheckFont(const std::vector<uint8_t>& bytes, const std::string& name) {
  if (bytes.size() != kFontFileBytes)
    Fail(name, (bytes.size() > kFontFileBytes ? "is more than 4096 bytes"
                                              : "is " + std::to_string(bytes.size()) + " bytes") +
                   "; the font must be 4096 (256 glyphs of 16 rows)");
  auto blank = [&](int code) {
    for (int r = 0; r < 16; ++r)
      if (bytes[code * 16 + r]) return false;
    return true;
  };
  for (int code : {0x20, 0xFF})
    if (!blank(code)) Fail(name, "glyph " + Hex2(code) + " must be blank");
  // Latin and Cyrillic letters must all be there, or the texts show gaps.
  for (int code = 0; code < 256; ++code) {
    const bool letter = (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z') ||
                        (code >= 0x80 && code <= 0xAF) || (code >= 0xE0 && code <= 0xEF);
    if (letter && blank(code)) Fail(name, "glyph " + Hex2(code) + " (a letter) is blank");
  }
}

TFont8x16 ReadFontFile(const std::string& path) {
  // One byte more than a font is enough to tell that the file is too long;
  // CheckFont says so.
  std::string text;
  int error = 0;
  const TReadResult result = ReadFileAtMost(path, kFontFileBytes, text, error);
  if (result != TReadResult::Ok && result != TReadResult::TooLong)
    Fail(path, DescribeReadFailure(result, error));
  const std::vector<uint8_t> bytes(text.begin(), text.end());
  CheckFont(bytes, path);
  TFont8x16 font;
  std::copy(bytes.begin(), bytes.end(), font.begin());
  return font;
}

void WriteFontSheet(const TFont8x16& font, const std::string& png_path) {
  constexpr int kCellW = 9, kCellH = 17;  // glyph plus one grid line
  TIndexedImage img;
  img.Width = 16 * kCellW + 1;
  img.Height = 16 * kCellH + 1;
  img.Pixels.assign(size_t(img.Width) * img.Height, 8);  // grid: dark grey
  for (int code = 0; code < 256; ++code) {
    const int x0 = (code % 16) * kCellW + 1, y0 = (code / 16) * kCellH + 1;
    for (int r = 0; r < 16; ++r)
      for (int b = 0; b < 8; ++b)
        img.Pixels[size_t(y0 + r) * img.Width + x0 + b] =
            (font[code * 16 + r] & (0x80 >> b)) ? 15 : 0;
  }
  WriteIndexedPng(png_path, img, ShowPalette(pc::BiosDefaultPalette()));
}
