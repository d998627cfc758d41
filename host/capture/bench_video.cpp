// How long a whole video takes against the picture encoder alone: the same
// show, the same frames through the same pipe into ffmpeg with the same
// settings, once without the sound and once as --video makes it, back to
// back, repeated. Prints each ratio and their minimum and median.
//
//   nulvane-capture-bench [REPEATS [TO_SECONDS [SCALE [PRESET]]]]

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "host/capture/capture.h"
#include "host/capture/stop.h"
#include "host/capture/video.h"

namespace {

// Turns the command line into one set of capture options, then on each repeat copies it twice, so
// that the two runs differ only in the output name and the sound switch. Each copy goes through
// RunCapture under a steady clock, and the quotient of the two times joins a list that is
// summarised at the end. Results go to stderr, because stdout is sent to /dev/null before the
// first capture. The exit status is 2 for bad arguments and 1 for most other failures.
const char kUsage[] =
    "Usage: nulvane-capture-bench [REPEATS [TO_SECONDS [SCALE [PRESET]]]]\n"
    "Times a video with its sound against the pictures alone, REPEATS times\n"
    "(1-100, default 3), over the show up to TO_SECONDS (default: all of it,\n"
    "0 too), at SCALE 4 or 8 (default 4) with x264's PRESET (veryfast,\n"
    "superfast or ultrafast; default veryfast). Prints each ratio, then their\n"
    "minimum and median. Needs ffmpeg.\n";

int Usage(const std::string& fault) {
  std::fprintf(stderr,
               "nulvane-capture-bench: %s\nTry 'nulvane-capture-bench --help' for more information.\n",
               fault.c_str());
  return 2;
}

template <typename T>
bool ParseNumber(const std::string& text, T& out) {
  // The whole text has to be consumed: "4x" stops at the x, so ptr differs from end and the number
  // is refused.
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return !text.empty() && ec == std::errc() && ptr == end;
}

// The folder the files go into, removed however the bench ends.
class TScratch {
 public:
  TScratch() {
    // mkdtemp writes the final name over the X's, so it needs a string it can modify. If it fails,
    // path_ stays empty, which main tests for.
    std::string name = (std::filesystem::temp_directory_path() / "nulvane-capture-bench-XXXXXX").string();
    if (::mkdtemp(name.data())) path_ = name;
  }
  ~TScratch() {
    // The error_code form reports a failed removal without throwing, which a destructor must not
    // do.
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Takes a copy because it sorts. The list must not be empty; with four values the result is the
// mean of the second and third.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kUsage, stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  // This also catches negative numbers: "-1" is reported as an unknown option.
  for (const std::string& a : args)
    if (a.size() > 1 && a[0] == '-') return Usage("unknown option '" + a + "'");
  if (args.size() > 4) return Usage("at most four arguments");
  int repeats = 3;
  double to = 0;
  TCaptureOptions o;
  o.Seed = 1;
  o.Quiet = true;
  if (args.size() > 0 && (!ParseNumber(args[0], repeats) || repeats < 1 || repeats > 100))
    return Usage("REPEATS is a whole number from 1 to 100, not '" + args[0] + "'");
  // from_chars would also read "nan" and "1e3" as a double. The character check refuses them, and
  // nan would slip past the comparison with kShowSeconds.
  if (args.size() > 1 &&
      (args[1].find_first_not_of("0123456789.") != std::string::npos || !ParseNumber(args[1], to) ||
       to >= kShowSeconds))
    return Usage("TO_SECONDS is seconds of show time before its end, not '" + args[1] + "'");
  if (args.size() > 2 && (!ParseNumber(args[2], o.Scale) || !ScaleOffered(o.Scale)))
    return Usage("SCALE is 4 or 8, not '" + args[2] + "'");
  if (args.size() > 3) {
    if (args[3] != "veryfast" && args[3] != "superfast" && args[3] != "ultrafast")
      return Usage("PRESET is veryfast, superfast or ultrafast, not '" + args[3] + "'");
    o.Preset = args[3];
  }
  if (to > 0) o.ToSeconds = to;

  // A stop ends the capture in progress cleanly, and the bench with it.
  InstallStopSignals();
  const TScratch dir;
  if (dir.Path().empty()) {
    std::perror("nulvane-capture-bench: cannot make a temporary folder");
    return 1;
  }
  // Comes after --help, which still needs the real stdout.
  if (!std::freopen("/dev/null", "w", stdout)) return 1;  // the closing lines
  std::vector<double> ratios;
  uintmax_t alone_bytes = 0, whole_bytes = 0;
  for (int r = 0; r < repeats; ++r) {
    TCaptureOptions alone = o, whole = o;
    alone.Video = dir.Path() + "/pictures.mp4";
    alone.VideoWithoutSound = true;
    whole.Video = dir.Path() + "/show.mp4";
    double seconds[2];
    for (const TCaptureOptions* run : {&alone, &whole}) {
      const auto start = std::chrono::steady_clock::now();
      const int status = RunCapture(*run);
      if (status != 0) {
        std::fprintf(stderr, "nulvane-capture-bench: the capture ended with status %d\n", status);
        // After a stop signal the capture's own status is passed on; any other failure gives 1.
        return StopSignal() ? status : 1;
      }
      // The comparison is the index: 0 for the pictures alone, 1 for the whole video.
      seconds[run == &whole] =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Both names are reused on each repeat, so the sizes printed at the end are those of the last
    // one.
    alone_bytes = std::filesystem::file_size(alone.Video);
    whole_bytes = std::filesystem::file_size(whole.Video);
    // Runs of 10 s and 10.5 s give 1.050: the sound added 5 percent.
    ratios.push_back(seconds[1] / seconds[0]);
    std::fprintf(stderr, "repeat %d: pictures alone %.2f s, video with sound %.2f s, ratio %.3f\n",
                 r + 1, seconds[0], seconds[1], ratios.back());
  }
  std::fprintf(stderr,
               "video / pictures alone: min %.3f, median %.3f over %d repeats; "
               "files %ju and %ju bytes (scale %d, preset %s)\n",
               *std::min_element(ratios.begin(), ratios.end()), Median(ratios), repeats,
               alone_bytes, whole_bytes, o.Scale, o.Preset.c_str());
  return 0;
}
