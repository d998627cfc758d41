/*
 * Builds small PSF1 and PSF2 fonts in memory, writes them plain or gzip'ed into a temporary
 * directory, and runs them through ReadPsf and ConvertToCp866. A test glyph repeats one byte in
 * all its rows, so a single value tells which glyph landed at a code. Refusals are checked by the
 * text of the exception, which has to hold the file's path and the fault. The 4096-byte font files
 * go through ReadFontFile instead, and the character table is checked directly.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/font/psf_font.h"

namespace {

namespace fs = std::filesystem;

// Handles characters up to U+FFFF, in one to three bytes; anything higher would need a fourth. For
// example 0x0416 becomes D0 96 and 0x2591 becomes E2 96 91.
void PutUtf8(std::vector<uint8_t>& out, char32_t u) {
  if (u < 0x80) {
    out.push_back(uint8_t(u));
  } else if (u < 0x800) {
    out.push_back(uint8_t(0xC0 | u >> 6));
    out.push_back(uint8_t(0x80 | (u & 0x3F)));
  } else {
    out.push_back(uint8_t(0xE0 | u >> 12));
    out.push_back(uint8_t(0x80 | (u >> 6 & 0x3F)));
    out.push_back(uint8_t(0x80 | (u & 0x3F)));
  }
}

// Low byte first, whatever the host's byte order: 0x864AB572 is stored as 72 B5 4A 86.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

struct TTestGlyph {
  uint8_t Row;
  std::vector<char32_t> Chars;
};

// A PSF2 font with one glyph per entry; `sequence` adds a combining sequence
// to the first glyph's entry, which the converter must ignore.
std::vector<uint8_t> MakePsf2(const std::vector<TTestGlyph>& glyphs, int width = 8,
                              int height = 16, bool table = true) {
  std::vector<uint8_t> b;
  // Rows are padded to whole bytes: a width of 8 takes one byte, a width of 9 takes two.
  const int row_bytes = (width + 7) / 8;
  Put32(b, 0x864AB572u);
  Put32(b, 0);
  // Header length: eight fields of four bytes, so the glyphs follow at once. Height goes before
  // width below.
  Put32(b, 32);
  Put32(b, table ? 1 : 0);
  Put32(b, uint32_t(glyphs.size()));
  Put32(b, uint32_t(height * row_bytes));
  Put32(b, uint32_t(height));
  Put32(b, uint32_t(width));
  for (const auto& g : glyphs)
    for (int i = 0; i < height * row_bytes; ++i) b.push_back(g.Row);
  if (table) {
    for (size_t i = 0; i < glyphs.size(); ++i) {
      for (char32_t u : glyphs[i].Chars) PutUtf8(b, u);
      if (i == 0) {  // "a" + combining grave as a sequence: not a mapping of 'a'
        // FEh opens a sequence and FFh ends the glyph's entry. Neither byte occurs in UTF-8, so
        // they cannot be mistaken for part of a character.
        b.push_back(0xFE);
        PutUtf8(b, U'a');
        PutUtf8(b, 0x0300);
      }
      b.push_back(0xFF);
    }
  }
  return b;
}

// A PSF1 font of 512 glyphs with a 16-bit Unicode table.
std::vector<uint8_t> MakePsf1(const std::vector<TTestGlyph>& glyphs) {
  // Mode 3 sets both the 512-glyph bit and the Unicode table bit; 16 is the bytes per glyph.
  // Glyphs and table entries past the given ones must still be written, blank or empty, to match
  // that count.
  std::vector<uint8_t> b = {0x36, 0x04, 0x03, 16};
  for (int g = 0; g < 512; ++g)
    for (int r = 0; r < 16; ++r)
      b.push_back(g < int(glyphs.size()) ? glyphs[g].Row : 0);
  for (int g = 0; g < 512; ++g) {
    if (g < int(glyphs.size()))
      for (char32_t u : glyphs[g].Chars) {
        // Table entries are 16-bit, low byte first, so 0x0416 is 16 04; FFFFh closes each glyph's
        // entry.
        b.push_back(uint8_t(u));
        b.push_back(uint8_t(u >> 8));
      }
    b.push_back(0xFF);
    b.push_back(0xFF);
  }
  return b;
}

class FontFiles : public ::testing::Test {
 protected:
  // The process id keeps test programs running at the same time out of each other's directory,
  // which TearDown deletes whole.
  fs::path dir_ = fs::temp_directory_path() /
                  ("nulvane_font_test_" + std::to_string(::getpid()));
  void SetUp() override { fs::create_directories(dir_); }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = (dir_ / name).string();
    // The stream is a temporary that closes at the end of this statement, so the bytes are on file
    // before the path is handed to a reader.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
  }
  std::string WriteGz(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = (dir_ / name).string();
    gzFile f = gzopen(path.c_str(), "wb");
    gzwrite(f, bytes.data(), unsigned(bytes.size()));
    // Closing flushes the compressed data and writes the trailer; a file read before this would
    // look cut short.
    gzclose(f);
    return path;
  }
};

// The row bytes all differ, so a glyph put at the wrong code shows up as a wrong value.
const std::vector<TTestGlyph> kGlyphs = {
    {0x81, {U'A'}},              // -> 41h
    {0x42, {0x0416}},            // Zhe -> 86h
    {0x24, {0x2591, 0x2592}},    // light shade -> B0h (and medium, B1h)
    {0x18, {0x25B6}},            // only the second choice for 10h
    {0xF0, {0x044F}},            // small ya -> EFh
    {0x0F, {0x00A0}},            // no-break space: FFh stays blank anyway
};

// Checks all 16 rows of a code, so that a glyph shifted by a row fails too. Code 61h proves
// something only for the PSF2 font, whose first entry holds 'a' inside a sequence.
void ExpectPlacedGlyphs(const TFont8x16& font) {
  auto row = [&](int code, int r) { return font[code * 16 + r]; };
  for (int r = 0; r < 16; ++r) {
    EXPECT_EQ(row(0x41, r), 0x81);
    EXPECT_EQ(row(0x86, r), 0x42);
    EXPECT_EQ(row(0xB0, r), 0x24);
    EXPECT_EQ(row(0xB1, r), 0x24);
    EXPECT_EQ(row(0x10, r), 0x18);
    EXPECT_EQ(row(0xEF, r), 0xF0);
    EXPECT_EQ(row(0xFF, r), 0);
    EXPECT_EQ(row(0x61, r), 0) << "a sequence must not map 'a'";
  }
}

TEST_F(FontFiles, Psf2GlyphsLandAtTheirCodePage866Places) {
  const std::string path = Write("tiny.psfu", MakePsf2(kGlyphs));
  // Of the 254 codes that have characters, six are filled: 41h, 86h, B0h, B1h, 10h and EFh. One
  // glyph serves both shades, and the no-break space fills none.
  std::vector<uint8_t> missing;
  const TFont8x16 font = ConvertToCp866(ReadPsf(path), path, &missing);
  ExpectPlacedGlyphs(font);
  // Everything else is reported missing, but not the blank codes 00h and FFh.
  EXPECT_EQ(missing.size(), 254u - 6u);
  EXPECT_EQ(std::count(missing.begin(), missing.end(), 0x42), 1);
  EXPECT_EQ(std::count(missing.begin(), missing.end(), 0xFF), 0);
  EXPECT_EQ(std::count(missing.begin(), missing.end(), 0x00), 0);
}

TEST_F(FontFiles, GzippedPsf1WithLargeGlyphSetConverts) {
  const std::string path = WriteGz("tiny.psf.gz", MakePsf1(kGlyphs));
  std::vector<uint8_t> missing;
  ExpectPlacedGlyphs(ConvertToCp866(ReadPsf(path), path, &missing));
}

// A .psf.gz that lost its end: its 8-byte trailer (CRC and length), or part
// of the compressed data too.
TEST_F(FontFiles, ACutShortGzipIsRefused) {
  const std::string whole = WriteGz("whole.psf.gz", MakePsf1(kGlyphs));
  std::ifstream in(whole, std::ios::binary);
  const std::vector<uint8_t> gz((std::istreambuf_iterator<char>(in)), {});
  // With more than 40 bytes, half the file is at least 20, so the last cut below goes past the
  // 8-byte trailer into the compressed data.
  ASSERT_GT(gz.size(), 40u);
  for (size_t cut : {size_t{8}, size_t{4}, size_t{1}, gz.size() / 2}) {
    const std::string path =
        Write("cut" + std::to_string(cut) + ".psf.gz", {gz.begin(), gz.end() - cut});
    try {
      ReadPsf(path);
      // Records the failure without leaving the loop, so the remaining cuts are still tried.
      ADD_FAILURE() << cut << " bytes short was accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()),
                path + ": the compressed data are cut short (unexpected end of file)");
    }
  }
}

TEST_F(FontFiles, UnusableFontsAreRejectedNamingFileAndFault) {
  // The last case announces 256 glyphs of 16 bytes, 4096 in all, and supplies three bytes.
  struct {
    const char* file;
    std::vector<uint8_t> bytes;
    const char* fault;
  } cases[] = {
      {"wide.psfu", MakePsf2(kGlyphs, 9, 16), "9x16"},
      {"short.psfu", MakePsf2(kGlyphs, 8, 14), "8x14"},
      {"notable.psfu", MakePsf2(kGlyphs, 8, 16, false), "no Unicode table"},
      {"text.psf", {'h', 'e', 'l', 'l', 'o'}, "not a PSF font"},
      {"cut.psf", std::vector<uint8_t>{0x36, 0x04, 0x00, 16, 1, 2, 3}, "truncated"},
  };
  for (const auto& c : cases) {
    const std::string path = Write(c.file, c.bytes);
    try {
      // Both calls sit in the try block because a well-formed font of the wrong size or without a
      // table is turned down by the conversion.
      ConvertToCp866(ReadPsf(path), path, nullptr);
      ADD_FAILURE() << c.file << " was accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.fault), std::string::npos) << e.what();
    }
  }
}

TEST_F(FontFiles, FontFileChecksSizeAndBlanks) {
  std::vector<uint8_t> good(4096, 0);
  // One inked row is enough for a glyph to count as drawn. Code 00h gets ink as well, and the file
  // must still pass.
  for (int c = 0; c < 256; ++c)
    if (c != 0x20 && c != 0xFF) good[c * 16 + 5] = 0x3C;
  EXPECT_NO_THROW(ReadFontFile(Write("good.bin", good)));

  // Each bad copy differs from the accepted font in one byte, so nothing else can cause the
  // refusal. The Zhe byte is at 0x86 * 16 + 5 = 2149.
  std::vector<uint8_t> inked_ff = good;
  inked_ff[0xFF * 16] = 1;
  std::vector<uint8_t> no_zhe = good;
  no_zhe[0x86 * 16 + 5] = 0;
  struct {
    const char* file;
    std::vector<uint8_t> bytes;
    const char* fault;
  } cases[] = {
      {"short.bin", std::vector<uint8_t>(4095, 0), "4095 bytes"},
      {"long.bin", std::vector<uint8_t>(4097, 0), "more than 4096 bytes"},
      {"ff.bin", inked_ff, "glyph FFh must be blank"},
      {"zhe.bin", no_zhe, "glyph 86h (a letter) is blank"},
  };
  for (const auto& c : cases) {
    const std::string path = Write(c.file, c.bytes);
    try {
      ReadFontFile(path);
      ADD_FAILURE() << c.file << " was accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.fault), std::string::npos) << e.what();
    }
  }
}

// Only the first, preferred character is compared; a code may list further choices after it.
TEST(Cp866Table, LettersAndSymbolsMapToTheirCharacters) {
  EXPECT_EQ(Cp866Characters(0x80).front(), U'\u0410');  // A
  EXPECT_EQ(Cp866Characters(0xAF).front(), U'\u043F');  // pe
  EXPECT_EQ(Cp866Characters(0xE0).front(), U'\u0440');  // er
  EXPECT_EQ(Cp866Characters(0xF1).front(), U'\u0451');  // yo
  EXPECT_EQ(Cp866Characters(0xDB).front(), U'\u2588');  // full block
  EXPECT_EQ(Cp866Characters(0x01).front(), U'\u263A');  // smiling face
  EXPECT_EQ(Cp866Characters(0x7F).front(), U'\u2302');  // house
  EXPECT_EQ(Cp866Characters(0x5C).front(), U'\\');
  EXPECT_TRUE(Cp866Characters(0x00).empty());
  EXPECT_TRUE(Cp866Characters(0xFF).empty());
}

}  // namespace
