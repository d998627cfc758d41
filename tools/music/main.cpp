// nulvane-score: builds the show's music module from its score, draws a
// piano roll of a module. (The build embeds assets/music.hsc with the other
// assets.)
//
//   nulvane-score build SCORE OUT.hsc
//   nulvane-score roll MODULE OUT.png [PIXELS_PER_TICK] [--sync SCORE]
//     (--sync marks the score's sync points, labelled with their scenes)

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/output_target.h"
#include "support/read_file.h"
#include "support/std_fds.h"
#include "tools/music/roll.h"
#include "tools/music/score.h"
#include "tools/music/sync.h"
#include "support/indexed_png.h"

namespace {

// A command line the tool cannot take: status 2, as for a wrong word count.
struct TUsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A score is a few tens of kilobytes and a module at most 60 KB: anything
// past this is not one of them (and /dev/zero would never end).
constexpr size_t kMaxInputBytes = size_t{1} << 20;

std::string ReadText(const std::string& path) {
  return ReadFileOrThrow(path, kMaxInputBytes, "larger than 1 MB, too large for a score or module");
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  const std::string text = ReadText(path);
  return {text.begin(), text.end()};
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  WriteWholeFile(path, bytes.data(), bytes.size());
}

int Build(const std::string& score_path, const std::string& out_path) {
  const TScore score = ParseScore(ReadText(score_path), score_path);
  const auto module = BuildModule(score);
  WriteBytes(out_path, module);
  std::cout << out_path << ": " << module.size() << " bytes, "
            << score.Patterns.size() << " patterns, " << score.Orders.size()
            << " orders, " << score.Instruments.size() << " instruments\n";
  return 0;
}

int Roll(const std::string& module_path, const std::string& out_path,
         int px_per_tick, const std::string& sync_score) {
  const auto bytes = ReadBytes(module_path);
  std::vector<TRollMark> marks;
  if (!sync_score.empty())
    for (const auto& p : ParseSyncPoints(ReadText(sync_score), sync_score))
      marks.push_back({p.Order, p.Row, p.Scene});
  hsc::TModule module;
  try {
    module = hsc::ReadModule(bytes);
  } catch (const std::runtime_error& e) {
    // "module of 1 bytes: ..." says what is wrong; the path says which.
    throw std::runtime_error(QuotePath(module_path) + ": " + e.what());
  }
  const auto roll = DrawRoll(module, px_per_tick, marks);
  WriteIndexedPng(out_path, roll.Image, roll.Palette);
  std::cout << out_path << ": " << roll.Image.Width << "x" << roll.Image.Height
            << "\n";
  return 0;
}

// A count as a user writes it: decimal digits only, nothing after them, in
// lo..hi. The message names what the count is for and quotes a short prefix
// of a bad word.
int Count(const std::string& word, const char* what, int lo, int hi) {
  int value = 0;
  const char* end = word.data() + word.size();
  const auto [stop, ec] = std::from_chars(word.data(), end, value);
  const bool digits = !word.empty() && word[0] >= '0' && word[0] <= '9';
  if (!digits || ec != std::errc() || stop != end || value < lo || value > hi) {
    const std::string shown = word.size() > 16 ? word.substr(0, 16) + "..." : word;
    throw TUsageError(std::string(what) + " must be a whole number " +
                      std::to_string(lo) + ".." + std::to_string(hi) +
                      ", not '" + shown + "'");
  }
  return value;
}

constexpr const char* kUsage =
    "usage: nulvane-score build SCORE OUT.hsc\n"
    "       nulvane-score roll MODULE OUT.png [PIXELS_PER_TICK] [--sync SCORE]\n"
    "       nulvane-score --help | --version\n";

int Usage() {
  std::cerr << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (!EnsureStandardDescriptors()) return 1;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--help") return PrintToStdout("nulvane-score", kUsage);
  if (args.size() == 1 && args[0] == "--version")
    return PrintToStdout("nulvane-score", std::string("nulvane-score ") + kNulvaneVersion + "\n");
  try {
    if (args.size() == 3 && args[0] == "build") return Build(args[1], args[2]);
    if (args.size() >= 3 && args.size() <= 6 && args[0] == "roll") {
      int px = 1;
      std::string sync;
      bool px_given = false;
      for (std::size_t i = 3; i < args.size(); ++i) {
        if (args[i] == "--sync" && i + 1 < args.size() && sync.empty()) {
          sync = args[++i];
        } else if (!px_given && args[i].rfind("--", 0) != 0) {
          px = Count(args[i], "PIXELS_PER_TICK", 1, 8);
          px_given = true;
        } else {
          return Usage();
        }
      }
      return Roll(args[1], args[2], px, sync);
    }
  } catch (const TUsageError& e) {
    std::cerr << "nulvane-score: " << e.what() << "\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "nulvane-score: " << e.what() << "\n";
    return 1;
  }
  return Usage();
}
