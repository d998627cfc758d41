// Renews the golden record, or checks the show against it in one process:
//
//   nulvane-golden --write RECORD   run every show and write RECORD anew
//   nulvane-golden RECORD [RUN]...  tell whether the shows (or only the named
//                                   runs) match RECORD: status 0 when all do
//
// The build's `golden-record` target runs the first on tests/data/golden.txt.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "golden.h"

namespace {

int Write(const std::string& path) {
  // All shows run before any file is opened, so stopping midway leaves the old record as it was.
  const std::string text = FormatRecord(RecordAll());
  // Complete or absent: the record is renamed into place once written.
  const std::string temporary = path + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    // Closed before the test, because a write error such as a full disk may show only when the
    // buffer is flushed.
    out.close();
    if (!out) {
      std::fprintf(stderr, "nulvane-golden: cannot write %s\n", temporary.c_str());
      std::remove(temporary.c_str());
      return 1;
    }
  }
  // Both names lie in the same directory, so this is a rename and not a copy between file systems.
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::fprintf(stderr, "nulvane-golden: cannot rename %s to %s: %s\n", temporary.c_str(),
                 path.c_str(), std::strerror(errno));
    // Comes after the message, since it could change the errno printed there.
    std::remove(temporary.c_str());
    return 1;
  }
  std::printf("nulvane-golden: wrote %s (%zu bytes)\n", path.c_str(), text.size());
  return 0;
}

constexpr char kUsage[] =
    "usage: nulvane-golden --write RECORD\n"
    "       nulvane-golden RECORD [RUN]...\n"
    "       nulvane-golden --help\n";

// Null for an unknown name. The pointer stays valid because the table is constant.
const TGoldenRun* FindRun(const char* name) {
  for (const TGoldenRun& run : kGoldenRuns)
    if (std::strcmp(run.Name, name) == 0) return &run;
  return nullptr;
}

// Goes on after a difference, so one call reports on every run asked for, a line each. Returns 1
// for a difference or an unreadable record.
int Check(const std::string& path, const std::vector<const TGoldenRun*>& runs) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  TGoldenRecord recorded;
  std::string error;
  // An empty file opens well and is then refused for having no sound line.
  if (!in || !ParseRecord(text.str(), recorded, error)) {
    std::fprintf(stderr, "nulvane-golden: %s: %s\n", path.c_str(),
                 in ? error.c_str() : "cannot be read");
    return 1;
  }
  int differences = 0;
  for (const TGoldenRun* each : runs) {
    const TGoldenRun& run = *each;
    const TRunRecord* want = recorded.Find(run.SameAs ? run.SameAs : run.Name);
    TSoundRecord sound;
    const bool with_sound = std::strcmp(run.Name, kGoldenSoundRun) == 0;
    const TRunRecord now = RecordRun(run, with_sound ? &sound : nullptr);
    std::string said = want ? CompareRun(run, *want, now) : std::string(run.Name) + ": not recorded";
    // The sound is compared only when the pages agree, so a run gets a single message.
    if (said.empty() && with_sound) {
      said = CompareSound(recorded.Sound, sound);
      if (!said.empty()) said = std::string(run.Name) + ": " + said;
    }
    const bool differs = !said.empty();
    if (!differs) said = std::string(run.Name) + ": as recorded";
    std::printf("%s\n", said.c_str());
    differences += differs;
  }
  return differences ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    // Flushed here so that a failed write reaches the exit status.
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  if (argc == 3 && std::strcmp(argv[1], "--write") == 0) return Write(argv[2]);
  // A first argument with a dash is not taken for a record's path and ends in the usage text with
  // status 2.
  if (argc >= 2 && argv[1][0] != '-') {
    std::vector<const TGoldenRun*> runs;
    // Every name is looked up before a show runs, so a misspelt one ends the program at once.
    for (int i = 2; i < argc; ++i) {
      const TGoldenRun* run = FindRun(argv[i]);
      if (!run) {
        std::fprintf(stderr, "nulvane-golden: no run is called '%s'\n", argv[i]);
        return 2;
      }
      runs.push_back(run);
    }
    if (runs.empty())
      for (const TGoldenRun& run : kGoldenRuns) runs.push_back(&run);
    return Check(argv[1], runs);
  }
  std::fputs(kUsage, stderr);
  return 2;
}
