// Prints the hash of every page a capture wrote (DIR/000000.png, ...), one
// a line in page order, in the form the web page keeps them.
//
//   nulvane-page-hashes DIR

#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/std_fds.h"
#include "host/web/page_hash.h"

namespace {

// Pixels and 8-bit palette of an indexed 320x240 PNG; false when it is not one.
bool ReadPage(const std::string& path, std::vector<uint8_t>& pixels, std::vector<uint8_t>& rgb8) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  if (image.width != 320 || image.height != 240 || !(image.format & PNG_FORMAT_FLAG_COLORMAP)) {
    png_image_free(&image);
    return false;
  }
  image.format = PNG_FORMAT_RGB_COLORMAP;
  pixels.assign(320 * 240, 0);
  rgb8.assign(768, 0);
  const bool ok = png_image_finish_read(&image, nullptr, pixels.data(), 0, rgb8.data()) != 0;
  return ok && image.colormap_entries == 256;
}

}  // namespace

int main(int argc, char** argv) {
  if (!EnsureStandardDescriptors()) return 1;
  constexpr char kUsage[] = "usage: nulvane-page-hashes DIR\n";
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  if (argc != 2 || argv[1][0] == '-') {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::vector<uint8_t> pixels, rgb8;
  for (int n = 0;; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "/%06d.png", n);
    const std::string path = std::string(argv[1]) + name;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
      std::fclose(f);
    } else {
      if (n > 0) return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
      std::fprintf(stderr, "nulvane-page-hashes: %s holds no page (%s)\n", argv[1], path.c_str());
      return 1;
    }
    if (!ReadPage(path, pixels, rgb8)) {
      std::fprintf(stderr, "nulvane-page-hashes: %s is not a 320x240 page\n", path.c_str());
      return 1;
    }
    std::printf("%016llx\n", static_cast<unsigned long long>(
                                 PageHash(pixels.data(), pixels.size(), rgb8.data())));
  }
}
