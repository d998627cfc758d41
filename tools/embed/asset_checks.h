#pragma once
// Loading and checking the asset files before they are built in. Every
// fault throws std::runtime_error naming the file and what is wrong.

#include <cstdint>
#include <string>
#include <vector>

std::vector<uint8_t> LoadPicture(const std::string& path, int number);
std::vector<uint8_t> LoadFont(const std::string& path);
// '#' a dot (stored as F7h), '.' empty.
std::vector<uint8_t> LoadDotLogo(const std::string& path);
std::vector<uint8_t> LoadMusicModule(const std::string& path);
