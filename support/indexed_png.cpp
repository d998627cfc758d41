/*
 * Reads 8-bit palette PNGs into pixel indices and encodes such images back to PNG through libpng.
 * Both readers, from a path and from memory, fill a TReadState and hand it to ReadPng, which
 * checks the signature, sets limits and then decodes. The same state carries libpng's messages out
 * of the callbacks: an error is stored, control jumps back to the setjmp of the running call, and
 * that branch frees the libpng structs and throws. Encoding collects the whole PNG in a vector,
 * which WriteIndexedPng then passes on to be written.
 */
#include "support/indexed_png.h"

#include <png.h>
#include <unistd.h>

#include "support/output_target.h"
#include "support/read_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

[[noreturn]] void Fail(const std::string& path, const std::string& what) {
  throw std::runtime_error(path + ": " + what);
}

// Where libpng reads from, and what it said on the way.
struct TReadState {
  // Selects the source: when null, ReadPngData takes its data from Bytes, starting at At.
  FILE* File = nullptr;
  std::span<const uint8_t> Bytes;
  size_t At = 0;
  std::string Error, Warning;
};

void OnPngError(png_structp png, png_const_charp message) {
  // Stored before the jump, because the setjmp branches build their exception text from it. libpng
  // does not allow an error handler to return.
  static_cast<TReadState*>(png_get_error_ptr(png))->Error = message;
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp png, png_const_charp message) {
  auto* state = static_cast<TReadState*>(png_get_error_ptr(png));
  // The first warning is kept: for an oversized picture libpng warns which limit was exceeded,
  // then raises a more general error.
  if (state->Warning.empty()) state->Warning = message;
  // libpng only warns about a chunk over the limit and then reads it all.
  if (std::strstr(message, "chunk data is too large")) png_error(png, message);
}

void ReadPngData(png_structp png, png_bytep out, size_t length) {
  auto* state = static_cast<TReadState*>(png_get_io_ptr(png));
  if (state->File) {
    if (std::fread(out, 1, length, state->File) != length) png_error(png, "file ends early");
    return;
  }
  // At never passes the size, so the subtraction cannot wrap; At + length could.
  if (state->Bytes.size() - state->At < length) png_error(png, "data ends early");
  std::memcpy(out, state->Bytes.data() + state->At, length);
  state->At += length;
}

// Where libpng writes to: the PNG's bytes, in memory.
void AppendPngData(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void NoFlush(png_structp) {}

std::string Limits() {
  return std::to_string(kMaxPngSide) + "x" + std::to_string(kMaxPngSide) + " pixels";
}

TIndexedImage ReadPng(TReadState& state, const std::string& name) {
  png_byte sig[8];
  if (state.File) {
    if (std::fread(sig, 1, 8, state.File) != 8) Fail(name, "not a PNG file");
  } else {
    if (state.Bytes.size() < 8) Fail(name, "not a PNG file");
    std::memcpy(sig, state.Bytes.data(), 8);
    // The signature is already consumed, so the callback goes on at byte 8, as the file position
    // does in the other branch.
    state.At = 8;
  }
  if (png_sig_cmp(sig, 0, 8) != 0) Fail(name, "not a PNG file");

  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, OnPngError,
                                           OnPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    Fail(name, "out of memory");
  }
  // Everything with a destructor lives above the setjmp: libpng's error
  // path jumps back here past any frame in between.
  TIndexedImage image;
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    // Checked before Error, since the warning names the exceeded limit.
    if (state.Warning.find("exceeds user limit") != std::string::npos)
      Fail(name, "larger than the " + Limits() + " this reader takes (" + state.Warning + ")");
    // Also matches the message that OnPngWarning turns into an error.
    if (state.Error.find("too large") != std::string::npos)
      Fail(name, "refused: " + state.Error + " (this reader takes chunks of up to " +
                     std::to_string(kMaxPngChunkBytes >> 10) + " KiB besides the pixels)");
    Fail(name, "corrupt PNG data (" + state.Error + ")");
  }
  // Nothing is allocated for more than a picture or a chunk can sensibly
  // hold, whatever the header claims.
  png_set_user_limits(png, kMaxPngSide, kMaxPngSide);
  png_set_chunk_malloc_max(png, kMaxPngChunkBytes);
  png_set_chunk_cache_max(png, 1000);
  png_set_read_fn(png, &state, ReadPngData);
  // Tells libpng that the 8 signature bytes are gone; otherwise it would look for them in what
  // follows.
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  const int color_type = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  // The buffers below hold one byte per pixel. An RGB row would need three and overrun them, and a
  // 4-bit palette row would arrive with two pixels packed in a byte.
  if (color_type != PNG_COLOR_TYPE_PALETTE || depth != 8) {
    png_destroy_read_struct(&png, &info, nullptr);
    Fail(name, "not an 8-bit indexed (palette) PNG");
  }
  image.Width = static_cast<int>(png_get_image_width(png, info));
  image.Height = static_cast<int>(png_get_image_height(png, info));
  image.Pixels.resize(static_cast<size_t>(image.Width) * image.Height);
  rows.resize(image.Height);
  for (int y = 0; y < image.Height; ++y)
    rows[y] = image.Pixels.data() + static_cast<size_t>(y) * image.Width;
  // Takes the full set of row pointers, so interlaced files are decoded too, with libpng making
  // the passes.
  png_read_image(png, rows.data());
  // Reads on to the end chunk, so a file cut off after its pixels is still rejected.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return image;
}

}  // namespace

TIndexedImage ReadIndexedPng(const std::string& path) {
  // A pipe or device is read ahead within a time limit; a PNG this
  // reader takes is far smaller than the bound.
  TReadResult opened = TReadResult::Ok;
  int error = 0;
  const int fd = OpenInput(path, size_t{256} << 20, opened, error);
  if (fd < 0) Fail(path, DescribeReadFailure(opened, error));
  // On success the FILE owns the descriptor and FilePtr closes both; on failure fd is still ours
  // to close.
  FilePtr file(::fdopen(fd, "rb"));
  if (!file) {
    // Saved first, because close may overwrite errno.
    error = errno;
    ::close(fd);
    Fail(path, std::string("cannot open (") + std::strerror(error) + ")");
  }
  TReadState state;
  state.File = file.get();
  return ReadPng(state, path);
}

TIndexedImage ReadIndexedPng(std::span<const uint8_t> bytes, const std::string& name) {
  TReadState state;
  // The span is not copied; the caller's bytes must stay alive until ReadPng returns.
  state.Bytes = bytes;
  return ReadPng(state, name);
}

// image.Pixels must hold Width x Height bytes, row after row; this is not checked here.
std::vector<uint8_t> EncodeIndexedPng(const TIndexedImage& image, const TPalette6& palette,
                                      int transparent_index) {
  std::vector<uint8_t> out;
  TReadState state;  // only its Error and Warning: the error callbacks' home
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, OnPngError, OnPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    throw std::bad_alloc();
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("cannot encode a PNG (" + state.Error + ")");
  }
  png_set_write_fn(png, &out, AppendPngData, NoFlush);
  // Frames compress well even at a fast level; the capture writes thousands.
  png_set_compression_level(png, 3);
  png_set_IHDR(png, info, image.Width, image.Height, 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color plte[256];
  for (int i = 0; i < 256; ++i)
    plte[i] = {Widen6To8(palette[i].R), Widen6To8(palette[i].G),
               Widen6To8(palette[i].B)};
  png_set_PLTE(png, info, plte, 256);
  png_byte alpha[256];
  // An index outside 0..255, such as -1, writes no transparency chunk.
  if (transparent_index >= 0 && transparent_index < 256) {
    // The chunk may stop at the last entry that is not opaque, as PNG takes missing entries for
    // 255. Index 3 gives 255, 255, 255, 0 and a length of 4.
    for (int i = 0; i <= transparent_index; ++i) alpha[i] = 255;
    alpha[transparent_index] = 0;
    png_set_tRNS(png, info, alpha, transparent_index + 1, nullptr);
  }
  png_write_info(png, info);
  for (int y = 0; y < image.Height; ++y)
    png_write_row(png, const_cast<png_bytep>(image.Pixels.data() +
                                             static_cast<size_t>(y) * image.Width));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

void WriteIndexedPng(const std::string& path, const TIndexedImage& image,
                     const TPalette6& palette, int transparent_index) {
  // Encoding finishes before the path is touched, so a failure in it leaves an existing file as it
  // was.
  const std::vector<uint8_t> bytes = EncodeIndexedPng(image, palette, transparent_index);
  WriteWholeFile(path, bytes.data(), bytes.size());
}
