#pragma once
// Texts are kept in the source as UTF-8 and stored in the program as code
// page 866 bytes, the encoding the font is laid out in. The conversion runs
// at compile time; a character outside ASCII and Cyrillic fails the build.

#include <cstddef>

// Not a constant expression: reaching it in Cp866 stops the compilation,
// naming it in the compiler's message.
void OnlyAsciiAndCyrillicTextsHaveACodePage866Place();

template <size_t N>
struct TCp866Text {
  char Bytes[N] = {};  // zero-padded: at least one terminating 0
  constexpr operator const char*() const { return Bytes; }
};

template <size_t N>
consteval TCp866Text<N> Cp866(const char8_t (&utf8)[N]) {
  TCp866Text<N> out;
  size_t o = 0;
  for (size_t i = 0; i + 1 < N;) {
    const unsigned b0 = utf8[i];
    if (b0 < 0x80) {
      out.Bytes[o++] = static_cast<char>(b0);
      ++i;
      continue;
    }
    if ((b0 & 0xE0) != 0xC0 || i + 2 >= N) OnlyAsciiAndCyrillicTextsHaveACodePage866Place();
    const unsigned cp = (b0 & 0x1F) << 6 | (utf8[i + 1] & 0x3F);
    i += 2;
    unsigned byte = 0;
    if (cp >= 0x410 && cp <= 0x43F)
      byte = 0x80 + (cp - 0x410);  // А..Я, а..п
    else if (cp >= 0x440 && cp <= 0x44F)
      byte = 0xE0 + (cp - 0x440);  // р..я
    else if (cp == 0x401)
      byte = 0xF0;  // Ё
    else if (cp == 0x451)
      byte = 0xF1;  // ё
    else
      OnlyAsciiAndCyrillicTextsHaveACodePage866Place();
    out.Bytes[o++] = static_cast<char>(byte);
  }
  return out;
}
