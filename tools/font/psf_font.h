#pragma once
// Console fonts in PC Screen Font form (PSF1 and PSF2, plain or gzip'ed) and
// their conversion into the show's 8x16 font: 256 glyphs of 16 bytes in code
// page 866 order, one byte per row, bit 7 the leftmost pixel.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct TPsfFont {
  int Width = 0;
  int Height = 0;
  int BytesPerRow = 0;
  std::vector<std::vector<uint8_t>> Glyphs;  // Height * BytesPerRow bytes each
  std::map<char32_t, int> GlyphOf;           // Unicode character -> glyph
};

using TFont8x16 = std::array<uint8_t, 4096>;
inline constexpr size_t kFontFileBytes = 4096;

// What a console font can sensibly be: 65,536 glyphs of 16 rows with their
// Unicode table fit in well under this, once inflated.
inline constexpr size_t kMaxPsfBytes = size_t{4} << 20;
inline constexpr uint32_t kMaxPsfGlyphSide = 256;

// Reads a PSF1 or PSF2 file, gzip-compressed or not, of at most kMaxPsfBytes
// once inflated. Throws std::runtime_error naming the file and the fault.
TPsfFont ReadPsf(const std::string& path);
// The same from bytes already in memory; `name` is used in messages.
TPsfFont ParsePsf(const std::vector<uint8_t>& bytes, const std::string& name);

// The Unicode characters that may stand for a code page 866 byte, best first.
// Codes 00h and FFh have none: their glyphs are blank.
std::vector<char32_t> Cp866Characters(uint8_t code);

// Builds the 8x16 font. Codes whose characters the font lacks stay blank and
// are listed in `missing`. Throws when the font is not 8 pixels by 16 rows or
// carries no Unicode table.
TFont8x16 ConvertToCp866(const TPsfFont& psf, const std::string& name,
                         std::vector<uint8_t>* missing);

// Checks a font file of the show: its size and that the letters are drawn
// and the blank codes blank. Throws naming the file and the fault.
TFont8x16 ReadFontFile(const std::string& path);
void CheckFont(const std::vector<uint8_t>& bytes, const std::string& name);

// Writes a sheet of all 256 glyphs, 16 by 16 cells separated by grid lines.
void WriteFontSheet(const TFont8x16& font, const std::string& png_path);
