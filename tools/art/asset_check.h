#pragma once
// Validation of the committed assets: the nine pictures against their
// sources, the font and the dot logo.

#include <string>
#include <vector>

#include "tools/art/art_source.h"

constexpr int kLogoColumns = 52;
constexpr int kLogoRows = 29;

// Reads the dot logo: 29 lines of 52 characters, '#' a dot and '.' an empty
// cell. Returns the cells row by row (1 = dot). Throws TArtError naming the
// file, the line and the fault.
std::vector<uint8_t> ReadDotLogo(const std::string& path);
std::vector<uint8_t> ParseDotLogo(const std::string& text, const std::string& name);

// Checks one committed picture: the PNG against the rules of its source and
// against what the source renders to now.
void CheckCommittedPicture(const std::string& source_path, const std::string& png_path);

// Checks every asset under `assets_dir` and returns one message per fault.
std::vector<std::string> CheckAssets(const std::string& assets_dir);
