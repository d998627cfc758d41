// nulvane-score: builds the show's music module from its score, draws a
// piano roll of a module. (The build embeds assets/music.hsc with the other
// assets.)
//
//   nulvane-score build SCORE OUT.hsc
//   nulvane-score roll MODULE OUT.png [PIXELS_PER_TICK]

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/music/roll.h"
#include "tools/music/score.h"
#include "tools/pngio/indexed_png.h"

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot open");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  const std::string text = ReadText(path);
  return {text.begin(), text.end()};
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error(path + ": cannot write");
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
         int px_per_tick) {
  const auto bytes = ReadBytes(module_path);
  const auto roll = DrawRoll(hsc::ReadModule(bytes), px_per_tick);
  WriteIndexedPng(out_path, roll.Image, roll.Palette);
  std::cout << out_path << ": " << roll.Image.Width << "x" << roll.Image.Height
            << "\n";
  return 0;
}

int Usage() {
  std::cerr << "usage: nulvane-score build SCORE OUT.hsc\n"
               "       nulvane-score roll MODULE OUT.png [PIXELS_PER_TICK]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 3 && args[0] == "build") return Build(args[1], args[2]);
    if ((args.size() == 3 || args.size() == 4) && args[0] == "roll") {
      const int px = args.size() == 4 ? std::stoi(args[3]) : 1;
      if (px < 1 || px > 8) throw std::runtime_error("pixels per tick: 1..8");
      return Roll(args[1], args[2], px);
    }
  } catch (const std::exception& e) {
    std::cerr << "nulvane-score: " << e.what() << "\n";
    return 1;
  }
  return Usage();
}
