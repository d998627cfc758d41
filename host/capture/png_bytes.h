#pragma once
// An indexed PNG made in memory, byte for byte what WriteIndexedPng writes,
// so that the capture can put it into a file of its own and report the
// system's reason when that write fails.

#include <cstdint>
#include <vector>

#include "display/palette.h"
#include "tools/pngio/indexed_png.h"

std::vector<uint8_t> EncodeIndexedPng(const TIndexedImage& image, const TPalette6& palette);
