#pragma once
// 8-bit indexed PNG files: the form in which the show's pictures are kept and
// its captured frames are written. The pixel values are palette indices and
// are what matters; the PLTE chunk only lets an image viewer show them.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/dac.h"

struct TIndexedImage {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Pixels;  // row-major, one palette index each
};

// The largest picture the reader takes, each way, and the largest chunk
// besides the pixel data: headers claiming more are refused before anything
// is allocated for them.
inline constexpr uint32_t kMaxPngSide = 8192;
inline constexpr uint32_t kMaxPngChunkBytes = 1u << 20;

// Reads an 8-bit palette PNG. Throws std::runtime_error naming the file and
// the fault when it is missing, unreadable, corrupt, over the limits above
// or of another colour type.
TIndexedImage ReadIndexedPng(const std::string& path);
// The same from bytes in memory; `name` is used in messages.
TIndexedImage ReadIndexedPng(std::span<const uint8_t> bytes, const std::string& name);

// An 8-bit palette PNG with the given 6-bit palette, made in memory: the
// bytes WriteIndexedPng writes, for a caller that puts them into a file of
// its own.
std::vector<uint8_t> EncodeIndexedPng(const TIndexedImage& image, const TPalette6& palette,
                                      int transparent_index = -1);

// Writes an 8-bit palette PNG with the given 6-bit palette. When
// transparent_index is 0..255 that entry is marked transparent (tRNS).
// Throws std::runtime_error naming the file when it cannot be written.
void WriteIndexedPng(const std::string& path, const TIndexedImage& image,
                     const TPalette6& palette, int transparent_index = -1);
