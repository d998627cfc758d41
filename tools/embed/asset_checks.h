#pragma once
// Loading and checking the asset files before they are built in. Every
// fault throws std::runtime_error naming the file and what is wrong.

#include <cstdint>
#include <string>
#include <vector>

std::vector<uint8_t> LoadPicture(const std::string& path, int number);
std::vector<uint8_t> LoadFont(const std::string& path);
// The dot logo: 29 lines of 52 characters, '#' a dot (stored as F7h, the
// byte the show's table holds for one) and '.' an empty cell (0), row by row. Line
// ends may be LF or CRLF; the file is read up to 64 KiB. `name` is what a
// fault names.
inline constexpr uint8_t kDotLogoInk = 0xF7;
std::vector<uint8_t> LoadDotLogo(const std::string& path);
std::vector<uint8_t> ParseDotLogo(const std::string& text, const std::string& name);
std::vector<uint8_t> LoadMusicModule(const std::string& path);
