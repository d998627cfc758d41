#pragma once
// Validation of the committed assets: the nine pictures against their
// sources, the font and the dot logo (read as the build reads it:
// tools/embed/asset_checks.h).

#include <string>
#include <vector>

#include "tools/art/art_source.h"

// Checks one committed picture: the PNG against the rules of its source and
// against what the source renders to now.
void CheckCommittedPicture(const std::string& source_path, const std::string& png_path);

// Checks every asset under `assets_dir` and returns one message per fault.
std::vector<std::string> CheckAssets(const std::string& assets_dir);
