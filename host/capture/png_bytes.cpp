/*
 * Encodes palette indices as a PNG in memory: libpng hands its output to Append piece by piece,
 * which gathers it in the vector that is returned. Failure surfaces as an exception, after
 * libpng's structures are freed.
 */
#include "host/capture/png_bytes.h"

#include <png.h>

#include <stdexcept>

namespace {

void Append(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

// A vector has nothing to flush, but a null callback would make libpng treat the vector as a FILE.
void NoFlush(png_structp) {}

}  // namespace

std::vector<uint8_t> EncodeIndexedPng(const TIndexedImage& image, const TPalette6& palette) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    throw std::bad_alloc();
  }
  // libpng reports an error by jumping back here with a nonzero value.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("cannot encode a PNG");
  }
  png_set_write_fn(png, &out, Append, NoFlush);
  // The same settings as the frames' writer: the bytes are the same.
  png_set_compression_level(png, 3);
  png_set_IHDR(png, info, image.Width, image.Height, 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color plte[256];
  for (int i = 0; i < 256; ++i)
    plte[i] = {Widen6To8(palette[i].R), Widen6To8(palette[i].G), Widen6To8(palette[i].B)};
  png_set_PLTE(png, info, plte, 256);
  png_write_info(png, info);
  // Rows are Width bytes apart without padding, so Pixels must hold Width * Height bytes.
  for (int y = 0; y < image.Height; ++y)
    png_write_row(png, const_cast<png_bytep>(image.Pixels.data() +
                                             static_cast<size_t>(y) * image.Width));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}
