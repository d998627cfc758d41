// How long a whole video takes against the picture encoder alone: the same
// show, the same frames through the same pipe into ffmpeg with the same
// settings, once without the sound and once as --video makes it, back to
// back, repeated. Prints each ratio and their minimum and median.
//
//   nulvane-capture-bench [REPEATS] [TO_SECONDS] [SCALE] [PRESET]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <string>
#include <vector>

#include "host/capture/capture.h"

namespace {

double Seconds(const TCaptureOptions& o) {
  const auto start = std::chrono::steady_clock::now();
  std::FILE* out = std::freopen("/dev/null", "w", stdout);  // the closing lines
  const int status = RunCapture(o);
  (void)out;
  if (status != 0) {
    std::fprintf(stderr, "capture failed with status %d\n", status);
    std::exit(1);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::atoi(argv[1]) : 3;
  const double to = argc > 2 ? std::atof(argv[2]) : 0;
  const auto dir = std::filesystem::temp_directory_path() /
                   ("nulvane-capture-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  TCaptureOptions o;
  o.Seed = 1;
  o.Quiet = true;
  if (to > 0) o.ToSeconds = to;
  if (argc > 3) o.Scale = std::atoi(argv[3]);
  if (argc > 4) o.Preset = argv[4];
  std::vector<double> ratios;
  uintmax_t alone_bytes = 0, whole_bytes = 0;
  for (int r = 0; r < repeats; ++r) {
    TCaptureOptions alone = o, whole = o;
    alone.Video = (dir / "pictures.mp4").string();
    alone.VideoWithoutSound = true;
    whole.Video = (dir / "show.mp4").string();
    const double a = Seconds(alone);
    const double w = Seconds(whole);
    alone_bytes = std::filesystem::file_size(alone.Video);
    whole_bytes = std::filesystem::file_size(whole.Video);
    ratios.push_back(w / a);
    std::fprintf(stderr, "repeat %d: pictures alone %.2f s, video with sound %.2f s, ratio %.3f\n",
                 r + 1, a, w, w / a);
  }
  std::fprintf(stderr,
               "video / pictures alone: min %.3f, median %.3f over %d repeats; "
               "files %ju and %ju bytes (scale %d, preset %s)\n",
               *std::min_element(ratios.begin(), ratios.end()), Median(ratios), repeats,
               alone_bytes, whole_bytes, o.Scale, o.Preset.c_str());
  std::filesystem::remove_all(dir);
  return 0;
}
