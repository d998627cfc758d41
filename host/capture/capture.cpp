#include "host/capture/capture.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "host/capture/contact_sheet.h"
#include "pc/machine.h"
#include "show/program.h"
#include "show/sequencer.h"
#include "tools/pngio/indexed_png.h"
#include "transitions/transition.h"

const char kCaptureUsage[] =
    "usage: nulvane-capture [--fps N] [--seed N] [--key-at SECONDS]...\n"
    "                       [--memory KB] [--frames DIR] [--contact-sheet FILE.png]\n"
    "                       [--clock-start N]\n"
    "Runs the show on a headless machine with a virtual clock that moves\n"
    "1193182/N timer counts at every presented page.\n"
    "  --fps N          pages a second of show time (1-1000, default 60)\n"
    "  --seed N         random seed (default: the time of day)\n"
    "  --key-at S       press a key at show time S seconds (repeatable)\n"
    "  --memory KB      memory budget for frames, plasmas and objects\n"
    "  --frames DIR     write every page as DIR/NNNNNN.png and DIR/frames.jsonl\n"
    "  --contact-sheet FILE.png\n"
    "                   one picture per scene, from the middle of its hold\n"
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
    } else if (a == "--clock-start") {
      if (!ParseNumber(v, o.ClockStart))
        return "--clock-start takes a 32-bit unsigned number, not '" + v + "'";
    } else {
      return "unknown option '" + a + "'";
    }
  }
  return o;
}

int RunCapture(const TCaptureOptions& options) {
  pc::Machine machine(options.MemoryBytes ? options.MemoryBytes
                                          : pc::MemoryBudget::kDefaultBytes);
  pc::VirtualClock clock(options.ClockStart);
  pc::SilentMusic music;
  pc::StdoutConsole console;
  machine.clock = &clock;
  machine.music = &music;
  machine.console = &console;
  machine.time_of_day = options.Seed ? *options.Seed : pc::TimeOfDayTicks();

  // Keystrokes fall due when the show clock passes their time.
  std::vector<uint32_t> keys_due;
  for (double s : options.KeyAtSeconds)
    keys_due.push_back(static_cast<uint32_t>(std::llround(s * pc::kTimerHz)));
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

  std::optional<FrameRecorder> recorder;
  std::optional<TContactSheet> sheet;
  try {
    if (!options.FramesDir.empty()) recorder.emplace(options.FramesDir);
    if (!options.ContactSheet.empty()) sheet.emplace(options.ClockStart);
    machine.vga.SetFlipListener([&] {
      if (recorder) recorder->Record(machine.vga, clock.Read());
      if (sheet) sheet->Offer(machine.vga, ShowProbe);
      ++pages;
      // Exact over the whole show: page n is shown at n * 1193182 / fps.
      const uint64_t t = pages * pc::kTimerHz / static_cast<uint64_t>(options.Fps);
      clock.Set(options.ClockStart + static_cast<uint32_t>(t));
      deliver_keys();
    });
    pc::MachineScope scope(machine);
    deliver_keys();
    const int status = RunProgram();
    if (sheet) sheet->Write(options.ContactSheet, ShowPalette());
    return status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nulvane-capture: %s\n", e.what());
    return 1;
  }
}
