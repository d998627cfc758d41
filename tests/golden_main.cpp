// Renews the golden record, or checks the show against it in one process:
//
//   nulvane-golden --write RECORD   run every show and write RECORD anew
//   nulvane-golden RECORD           tell whether the shows match RECORD
//
// The build's `golden-record` target runs the first on tests/data/golden.txt.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "golden.h"

namespace {

int Write(const std::string& path) {
  const std::string text = FormatRecord(RecordAll());
  // Complete or absent: the record is renamed into place once written.
  const std::string temporary = path + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
      std::fprintf(stderr, "nulvane-golden: cannot write %s\n", temporary.c_str());
      std::remove(temporary.c_str());
      return 1;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::fprintf(stderr, "nulvane-golden: cannot rename %s to %s: %s\n", temporary.c_str(),
                 path.c_str(), std::strerror(errno));
    std::remove(temporary.c_str());
    return 1;
  }
  std::printf("nulvane-golden: wrote %s (%zu bytes)\n", path.c_str(), text.size());
  return 0;
}

int Check(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  TGoldenRecord recorded;
  std::string error;
  if (!in || !ParseRecord(text.str(), recorded, error)) {
    std::fprintf(stderr, "nulvane-golden: %s: %s\n", path.c_str(),
                 in ? error.c_str() : "cannot be read");
    return 1;
  }
  int differences = 0;
  for (const TGoldenRun& run : kGoldenRuns) {
    const TRunRecord* want = recorded.Find(run.SameAs ? run.SameAs : run.Name);
    TSoundRecord sound;
    const bool with_sound = std::strcmp(run.Name, kGoldenSoundRun) == 0;
    const TRunRecord now = RecordRun(run, with_sound ? &sound : nullptr);
    std::string said = want ? CompareRun(run, *want, now) : std::string(run.Name) + ": not recorded";
    if (said.empty() && with_sound) {
      said = CompareSound(recorded.Sound, sound);
      if (!said.empty()) said = std::string(run.Name) + ": " + said;
    }
    if (said.empty()) said = std::string(run.Name) + ": as recorded";
    std::printf("%s\n", said.c_str());
    differences += !said.empty();
  }
  return differences ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write") == 0) return Write(argv[2]);
  if (argc == 2 && argv[1][0] != '-') return Check(argv[1]);
  std::fprintf(stderr, "usage: nulvane-golden [--write] RECORD\n");
  return 2;
}
