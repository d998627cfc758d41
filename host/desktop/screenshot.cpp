/*
 * Picks a folder for screenshots and writes the page there as an indexed PNG, with an enlarged
 * copy when the scale is above 1. The folder comes from the environment, then from user-dirs.dirs,
 * and failing both is the current one. SaveScreenshot claims a free number by creating empty files
 * under the final names and only then fills them, so that an earlier picture keeps its name. When
 * a write fails it removes what it claimed and reports through `Error`.
 */
#include "host/desktop/screenshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "support/read_file.h"
#include "host/desktop/layout.h"
#include "support/indexed_png.h"

namespace {

constexpr int kLastNumber = 99999;

// Creates `path` if it does not exist yet. False when it does, or on any
// other failure, which `error` then holds.
bool Reserve(const std::string& path, int& error) {
  // O_EXCL makes the test and the creation one step, so two programs saving at once cannot both
  // claim a name. The file stays behind empty until the picture is written to it.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd == -1) {
    error = errno;
    return false;
  }
  close(fd);
  return true;
}

TIndexedImage Scaled(const TIndexedImage& picture, int scale) {
  TIndexedImage out;
  out.Width = picture.Width * scale;
  out.Height = picture.Height * scale;
  out.Pixels.resize(static_cast<size_t>(out.Width) * out.Height);
  uint8_t* row = out.Pixels.data();
  for (int y = 0; y < picture.Height; ++y) {
    const uint8_t* source = &picture.Pixels[static_cast<size_t>(y) * picture.Width];
    // A pixel is one byte, so memset can widen it: at scale 3 a row of 320 becomes 960 bytes,
    // which the next loop copies to the two rows below.
    for (int x = 0; x < picture.Width; ++x)
      std::memset(row + x * scale, source[x], static_cast<size_t>(scale));
    for (int copy = 1; copy < scale; ++copy)
      std::memcpy(row + static_cast<size_t>(copy) * out.Width, row, out.Width);
    row += static_cast<size_t>(out.Width) * scale;
  }
  return out;
}

}  // namespace

std::string PicturesDirFromUserDirs(std::string_view text, std::string_view home) {
  constexpr std::string_view kKey = "XDG_PICTURES_DIR";
  std::string found;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Moving on before the checks lets each `continue` below go to the next line. Without the npos
    // case, end + 1 would wrap to 0 and the last line would be read forever.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.starts_with(kKey)) continue;
    line.remove_prefix(kKey.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.starts_with("=")) continue;
    line.remove_prefix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.starts_with('"')) continue;
    line.remove_prefix(1);
    std::string value;
    bool closed = false;
    // The character after $HOME is checked so that $HOMEWORK is not taken for it. With `home` as
    // /home/u, "$HOME/Pictures" gives /home/u/Pictures.
    if (line.starts_with("$HOME") && (line.size() == 5 || line[5] == '/' || line[5] == '"')) {
      if (home.empty()) continue;
      value = home;
      line.remove_prefix(5);
    } else if (!line.starts_with('/')) {
      continue;  // neither under the home folder nor absolute: not a folder it names
    }
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '"') {
        closed = true;
        break;
      }
      // A backslash gives the next character as it stands, so an escaped quote does not close the
      // value.
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      value += line[i];
    }
    // A later good line replaces an earlier one; a line without its closing quote changes nothing.
    if (closed && !value.empty()) found = value;
  }
  return found;
}

std::string ScreenshotFolder(const char* pictures_env, const char* config_home, const char* home) {
  if (pictures_env && *pictures_env) return pictures_env;
  const std::string home_dir = home && *home == '/' ? home : "";
  std::string config;
  if (config_home && *config_home == '/')
    config = config_home;
  else if (!home_dir.empty())
    config = home_dir + "/.config";
  if (!config.empty()) {
    // A line or two in practice; anything much larger is not that file.
    constexpr size_t kLongest = 64 * 1024;
    std::string text;
    int error = 0;
    // Any other result goes unreported, and the current folder serves instead.
    if (ReadFileAtMost(config + "/user-dirs.dirs", kLongest, text, error) == TReadResult::Ok)
      if (std::string named = PicturesDirFromUserDirs(text, home_dir); !named.empty()) return named;
  }
  return ".";
}

std::string ScreenshotFolder() {
  return ScreenshotFolder(std::getenv("XDG_PICTURES_DIR"), std::getenv("XDG_CONFIG_HOME"),
                          std::getenv("HOME"));
}

TScreenshot SaveScreenshot(const std::string& folder, const uint8_t* indices,
                           const TPalette6& palette, int scale) {
  TScreenshot shot;
  // An empty folder gets no slash, since "/" alone would mean the root instead of the current
  // folder.
  const std::string stem = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  for (int n = 1; n <= kLastNumber && !shot.Saved; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "nulvane-%04d", n);
    const std::string picture = stem + name + ".png";
    const std::string scaled = scale > 1 ? stem + name + "-" + std::to_string(scale) + "x.png" : "";
    int error = 0;
    if (!Reserve(picture, error)) {
      if (error == EEXIST) continue;
      shot.Error = "cannot save a screenshot in " + folder + ": " + std::strerror(error);
      return shot;
    }
    if (!scaled.empty() && !Reserve(scaled, error)) {
      // Both files must carry the same number, so if nulvane-0007-3x.png exists, nulvane-0007.png
      // is given up and 0008 is tried. `error` was stored before unlink could change errno.
      unlink(picture.c_str());
      if (error == EEXIST) continue;
      shot.Error = "cannot save a screenshot in " + folder + ": " + std::strerror(error);
      return shot;
    }
    TIndexedImage image{kPictureWidth, kPictureHeight,
                        {indices, indices + kPictureWidth * kPictureHeight}};
    try {
      WriteIndexedPng(picture, image, palette);
      if (!scaled.empty()) WriteIndexedPng(scaled, Scaled(image, scale), palette);
    } catch (const std::exception& e) {
      // Both names were claimed above, so a failed write must not leave empty or partial files
      // behind.
      unlink(picture.c_str());
      if (!scaled.empty()) unlink(scaled.c_str());
      shot.Error = std::string("cannot save a screenshot: ") + e.what();
      return shot;
    }
    shot.Saved = true;
    shot.Picture = picture;
    shot.Scaled = scaled;
  }
  if (!shot.Saved && shot.Error.empty())
    shot.Error = "cannot save a screenshot in " + folder + ": every name up to nulvane-99999 is taken";
  return shot;
}
