#include "host/capture/capture.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "host/capture/contact_sheet.h"
#include "host/capture/music_track.h"
#include "host/capture/video.h"
#include "pc/machine.h"
#include "show/program.h"
#include "show/sequencer.h"
#include "tools/pngio/indexed_png.h"
#include "transitions/transition.h"

const char kCaptureUsage[] =
    "usage: nulvane-capture [--fps N] [--seed N] [--key-at SECONDS]...\n"
    "                       [--memory KB] [--frames DIR] [--contact-sheet FILE.png]\n"
    "                       [--video FILE.mp4|.mkv] [--scale N] [--wav FILE.wav]\n"
    "                       [--from S] [--to S] [--quiet] [--clock-start N]\n"
    "Runs the show on a headless machine with a virtual clock that moves\n"
    "1193182/N timer counts at every presented page.\n"
    "  --fps N          pages a second of show time (1-1000, default 60)\n"
    "  --seed N         random seed (default: the time of day)\n"
    "  --key-at S       press a key at show time S seconds (repeatable)\n"
    "  --memory KB      memory budget for frames, plasmas and objects\n"
    "  --frames DIR     write every page as DIR/NNNNNN.png and DIR/frames.jsonl\n"
    "  --contact-sheet FILE.png\n"
    "                   one picture per scene, from the middle of its hold\n"
    "  --video FILE     the pictures and the music, H.264 through ffmpeg\n"
    "  --scale N        video pixels per show pixel (1-8, default 3)\n"
    "  --wav FILE       the music, as the desktop program plays it\n"
    "  --from S, --to S write only show times S..S (a key ends the show at --to)\n"
    "  --quiet          no progress on standard error\n"
    "  --clock-start N  the clock's reading at start-up (default 0)\n";

namespace {

template <typename T>
bool ParseNumber(const std::string& text, T& out) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end;
}

bool ParseSeconds(const std::string& text, double& out) {
  char* end = nullptr;
  errno = 0;
  out = std::strtod(text.c_str(), &end);
  return errno == 0 && !text.empty() && *end == '\0' && std::isfinite(out) && out >= 0;
}

std::string Null(int32_t v) { return v < 0 ? "null" : std::to_string(v); }

// Writes the pages and their description as the show presents them.
class FrameRecorder {
 public:
  explicit FrameRecorder(const std::string& dir) : dir_(dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    jsonl_.open(dir_ + "/frames.jsonl", std::ios::trunc);
    if (!jsonl_)
      throw std::runtime_error("cannot write frames to " + dir_ + ": " +
                               (ec ? ec.message() : std::strerror(errno)));
  }

  void Record(const pc::Vga& vga, uint32_t clock) {
    TIndexedImage image{pc::Vga::kScreenWidth, pc::Vga::kScreenHeight, {}};
    image.Pixels.resize(pc::Vga::kScreenWidth * pc::Vga::kScreenHeight);
    vga.ScanOut(image.Pixels.data());
    char name[32];
    std::snprintf(name, sizeof name, "/%06d.png", frame_);
    WriteIndexedPng(dir_ + name, image, vga.Dac());

    const TShowProbe& p = ShowProbe;
    const bool in_show = p.Current != nullptr;
    const char* kind = "null";
    if (p.Transition)
      kind = dynamic_cast<const TPlasmaDissolve*>(p.Transition) ? "\"dissolve\"" : "\"wipe\"";
    jsonl_ << "{\"frame\":" << frame_ << ",\"clock\":" << (in_show ? p.Clock : clock)
           << ",\"scene\":" << p.Scene << ",\"elapsed\":" << (in_show ? Null(p.Elapsed) : "null")
           << ",\"incoming\":" << (p.Incoming < 0 ? "null" : std::to_string(p.Incoming))
           << ",\"incoming_elapsed\":" << Null(p.Incoming < 0 ? -1 : p.IncomingElapsed)
           << ",\"transition\":" << kind << ",\"transition_elapsed\":"
           << Null(p.Transition ? p.TransitionElapsed : -1) << "}\n";
    if (!jsonl_) throw std::runtime_error("cannot write frames to " + dir_);
    ++frame_;
  }

 private:
  std::string dir_;
  std::ofstream jsonl_;
  int frame_ = 0;
};

}  // namespace

std::variant<TCaptureOptions, std::string> ParseCaptureArgs(
    const std::vector<std::string>& args) {
  TCaptureOptions o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") return std::string();
    if (a == "--quiet") {
      o.Quiet = true;
      continue;
    }
    if (i + 1 >= args.size()) return "missing value after " + a;
    const std::string& v = args[++i];
    if (a == "--fps") {
      if (!ParseNumber(v, o.Fps) || o.Fps < 1 || o.Fps > 1000)
        return "--fps takes a whole number from 1 to 1000, not '" + v + "'";
    } else if (a == "--seed") {
      uint32_t seed;
      if (!ParseNumber(v, seed)) return "--seed takes a 32-bit unsigned number, not '" + v + "'";
      o.Seed = seed;
    } else if (a == "--key-at") {
      double s;
      if (!ParseSeconds(v, s)) return "--key-at takes seconds of show time, not '" + v + "'";
      o.KeyAtSeconds.push_back(s);
    } else if (a == "--memory") {
      size_t kb;
      if (!ParseNumber(v, kb) || kb == 0 || kb > 1024 * 1024)
        return "--memory takes kilobytes from 1 to 1048576, not '" + v + "'";
      o.MemoryBytes = kb * 1024;
    } else if (a == "--frames") {
      if (v.empty()) return "--frames needs a directory";
      o.FramesDir = v;
    } else if (a == "--contact-sheet") {
      if (v.empty()) return "--contact-sheet needs a file name";
      o.ContactSheet = v;
    } else if (a == "--video") {
      if (v.empty()) return "--video needs a file name";
      o.Video = v;
    } else if (a == "--wav") {
      if (v.empty()) return "--wav needs a file name";
      o.Wav = v;
    } else if (a == "--scale") {
      if (!ParseNumber(v, o.Scale) || o.Scale < 1 || o.Scale > 8)
        return "--scale takes a whole number from 1 to 8, not '" + v + "'";
    } else if (a == "--from") {
      if (!ParseSeconds(v, o.FromSeconds)) return "--from takes seconds of show time, not '" + v + "'";
    } else if (a == "--to") {
      double to;
      if (!ParseSeconds(v, to)) return "--to takes seconds of show time, not '" + v + "'";
      o.ToSeconds = to;
    } else if (a == "--clock-start") {
      if (!ParseNumber(v, o.ClockStart))
        return "--clock-start takes a 32-bit unsigned number, not '" + v + "'";
    } else {
      return "unknown option '" + a + "'";
    }
  }
  if (o.ToSeconds && *o.ToSeconds <= o.FromSeconds) return "--to must come after --from";
  return o;
}

namespace {

// A bar on standard error: show time done, and the wall time left.
class Progress {
 public:
  Progress(bool on, double total_seconds)
      : on_(on), total_(total_seconds), start_(std::chrono::steady_clock::now()) {}

  void Show(double done_seconds) {
    if (!on_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::milliseconds(250)) return;
    last_ = now;
    const double fraction = std::min(1.0, done_seconds / total_);
    const double spent = std::chrono::duration<double>(now - start_).count();
    const double left = fraction > 0 ? spent * (1 - fraction) / fraction : 0;
    constexpr int kWidth = 30;
    const int filled = static_cast<int>(fraction * kWidth);
    std::fprintf(stderr, "\r[%.*s%.*s] %6.1f s of %.1f s, %4.0f s left ", filled,
                 "##############################", kWidth - filled,
                 "..............................", done_seconds, total_, left);
    drawn_ = true;
  }
  void Done() {
    if (on_ && drawn_) std::fputc('\n', stderr);
  }

 private:
  bool on_;
  double total_;
  std::chrono::steady_clock::time_point start_, last_{};
  bool drawn_ = false;
};

constexpr double kShowSeconds = 258.6;

}  // namespace

int RunCapture(const TCaptureOptions& options) {
  pc::Machine machine(options.MemoryBytes ? options.MemoryBytes
                                          : pc::MemoryBudget::kDefaultBytes);
  pc::VirtualClock clock(options.ClockStart);
  pc::SilentMusic silence;
  pc::StdoutConsole console;
  machine.clock = &clock;
  machine.music = &silence;
  machine.console = &console;
  machine.time_of_day = options.Seed ? *options.Seed : pc::TimeOfDayTicks();

  // Keystrokes fall due when the show clock passes their time; the end of
  // the range is one more.
  std::vector<uint32_t> keys_due;
  for (double s : options.KeyAtSeconds)
    keys_due.push_back(static_cast<uint32_t>(std::llround(s * pc::kTimerHz)));
  if (options.ToSeconds)
    keys_due.push_back(static_cast<uint32_t>(std::llround(*options.ToSeconds * pc::kTimerHz)));
  std::sort(keys_due.begin(), keys_due.end());
  size_t next_key = 0;
  uint64_t pages = 0;
  auto deliver_keys = [&] {
    const uint32_t show_time = clock.Read() - options.ClockStart;
    while (next_key < keys_due.size() && keys_due[next_key] <= show_time) {
      machine.keyboard.Press(0x39, ' ');
      ++next_key;
    }
  };

  const bool writes = !options.FramesDir.empty() || !options.ContactSheet.empty() ||
                      !options.Video.empty() || !options.Wav.empty();
  Progress progress(writes && !options.Quiet,
                    options.ToSeconds ? *options.ToSeconds : kShowSeconds);
  std::optional<FrameRecorder> recorder;
  std::optional<TContactSheet> sheet;
  std::unique_ptr<TVideoEncoder> video;
  std::unique_ptr<TMusicTrack> track;
  // A video is made as pictures and sound side by side, then put together.
  const std::string pictures = options.Video + ".pictures.mkv";
  const std::string sound = options.Wav.empty() ? options.Video + ".sound.wav" : options.Wav;
  auto remove_temporaries = [&] {
    if (options.Video.empty()) return;
    std::remove(pictures.c_str());
    if (options.Wav.empty()) std::remove(sound.c_str());
  };
  std::vector<uint8_t> rgb(320 * 240 * 3);
  try {
    if (!options.Video.empty()) {
      if (!IsVideoName(options.Video))
        throw std::runtime_error("the video must be a .mp4 or .mkv file: " + options.Video);
      std::string error;
      if (!FindFfmpeg(error)) throw std::runtime_error(error);
      EnsureWritable(options.Video);
      video = std::make_unique<TVideoEncoder>(options.VideoWithoutSound ? options.Video : pictures, options.Fps, options.Scale,
                                              FullChromaFor(options.Video));
    }
    if ((!options.Video.empty() && !options.VideoWithoutSound) || !options.Wav.empty()) {
      track = std::make_unique<TMusicTrack>(sound, options.FromSeconds);
      machine.music = track.get();
    }
    if (!options.FramesDir.empty()) recorder.emplace(options.FramesDir);
    if (!options.ContactSheet.empty()) sheet.emplace(options.ClockStart);
    machine.vga.SetFlipListener([&] {
      // This page is on screen from show time pages / fps.
      const double shown_at = static_cast<double>(pages) / options.Fps;
      if (shown_at >= options.FromSeconds) {
        if (recorder) recorder->Record(machine.vga, clock.Read());
        if (sheet) sheet->Offer(machine.vga, ShowProbe);
        if (video) {
          machine.vga.ScanOutRgb(rgb.data());
          video->WriteFrame(rgb.data());
        }
      }
      ++pages;
      // Exact over the whole show: page n is shown at n * 1193182 / fps.
      const uint64_t t = pages * pc::kTimerHz / static_cast<uint64_t>(options.Fps);
      clock.Set(options.ClockStart + static_cast<uint32_t>(t));
      if (track) track->AdvanceTo(t);
      deliver_keys();
      progress.Show(static_cast<double>(pages) / options.Fps);
    });
    pc::MachineScope scope(machine);
    deliver_keys();
    const int status = RunProgram();
    progress.Done();
    if (sheet) sheet->Write(options.ContactSheet, ShowPalette());
    if (track) track->Finish();
    if (video) {
      video->Finish();
      if (!options.VideoWithoutSound) MuxVideoAndSound(pictures, sound, options.Video);
      remove_temporaries();
    }
    return status;
  } catch (const std::exception& e) {
    progress.Done();
    video.reset();
    track.reset();
    remove_temporaries();
    std::fprintf(stderr, "nulvane-capture: %s\n", e.what());
    return 1;
  }
}
