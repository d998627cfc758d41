#include "host/capture/capture.h"

#include <getopt.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>

#include "host/capture/contact_sheet.h"
#include "host/capture/music_track.h"
#include "host/capture/output_file.h"
#include "host/capture/stop.h"
#include "host/capture/video.h"
#include "pc/machine.h"
#include "show/program.h"
#include "show/sequencer.h"
#include "support/indexed_png.h"
#include "transitions/transition.h"
#include "pc/bios_palette.h"

#ifndef NULVANE_VERSION
#define NULVANE_VERSION "1.0"
#endif

const char kCaptureVersion[] = "nulvane-capture " NULVANE_VERSION "\n";

const char kCaptureUsage[] =
    "Usage: nulvane-capture [OPTION]...\n"
    "Runs the show on a headless machine whose clock moves 1/FPS of a second at\n"
    "every presented page, and writes what it shows and plays. Without an output\n"
    "option it writes nothing and prints the show's two closing lines.\n"
    "\n"
    "Outputs (each appears under its name only once all of them are complete; a\n"
    "failure or a stop leaves none of them, and every file that was there as it\n"
    "was; a FIFO, a device or standard output is written into at the end, and a\n"
    "symbolic link's file is replaced, not the link):\n"
    "      --frames=DIR          every page as DIR/000000.png, DIR/000001.png ...\n"
    "                            (320x240, indexed, in the show's palette) and what\n"
    "                            each shows in DIR/frames.jsonl; they replace the\n"
    "                            six-digit frames and frames.jsonl already in DIR once\n"
    "                            the new set is complete, and a DIR that another\n"
    "                            capture is writing is refused\n"
    "      --contact-sheet=FILE  one picture per scene from the middle of its hold,\n"
    "                            with its number and start time (PNG)\n"
    "      --video=FILE          the pictures and the music through ffmpeg: FILE.mp4\n"
    "                            (H.264 4:2:0, AAC) or FILE.mkv (H.264 4:4:4, FLAC)\n"
    "      --wav=FILE            the music as the desktop program plays it (16-bit\n"
    "                            stereo, 48 kHz)\n"
    "\n"
    "The show:\n"
    "      --seed=N              the random seed, 0-4294967295 (default: the time of\n"
    "                            day)\n"
    "      --key-at=SECONDS      press a key at that show time (repeatable; at most\n"
    "                            3599.5, what the show's 32-bit clock can count)\n"
    "      --from=SECONDS        write from that show time on (default 0; before the\n"
    "                            show's end, 259.55)\n"
    "      --to=SECONDS          end the show there with a key press (default: the\n"
    "                            show's end; any later time, however large, also\n"
    "                            means the show's end)\n"
    "      --fps=N               pages a second of show time, 1-1000 (default 60)\n"
    "      --memory=KB           the memory budget for frames, plasmas and objects,\n"
    "                            1-1048576 (default 1024)\n"
    "      --clock-start=N       the timer's reading at start-up, 0-4294967295\n"
    "                            (default 0)\n"
    "\n"
    "The video:\n"
    "      --scale=N             video pixels per show pixel, sharp: 4 (1280x960,\n"
    "                            the default) or 8 (2560x1920); a decoded pixel is\n"
    "                            within 16 levels of the page in an MP4 and 29 in\n"
    "                            Matroska (measured over a whole show; all but a\n"
    "                            few pixels of wipes and dissolves within 10)\n"
    "      --preset=NAME         the encoder's speed against the file's size, as\n"
    "                            measured on the whole show at scale 4:\n"
    "                              veryfast   the default (26 MB)\n"
    "                              superfast  about 0.55x the time, 1.6x the size\n"
    "                              ultrafast  about 0.4x the time, 2.3x the size\n"
    "\n"
    "Other:\n"
    "  -q, --quiet               no progress line on standard error\n"
    "  -h, --help                this text\n"
    "  -V, --version             the program's version\n"
    "\n"
    "Times are seconds of show time written as decimals (12, 90.5). Options take\n"
    "their values as --fps=30 or --fps 30, and may be shortened while unambiguous.\n"
    "\n"
    "Exit status: 0 done, 1 an output could not be made, 2 a bad command line,\n"
    "203 the show ran out of memory (its \"Runtime error 203\"), 129, 130 or 143\n"
    "stopped by SIGHUP, SIGINT or SIGTERM (everything written removed).\n";

namespace {

// At most a short prefix of what the user typed, and nothing unprintable.
std::string Quote(const std::string& word) {
  constexpr size_t kMost = 24;
  std::string q;
  for (size_t i = 0; i < word.size() && i < kMost; ++i)
    q += std::isprint(static_cast<unsigned char>(word[i])) ? word[i] : '?';
  if (word.size() > kMost) q += "...";
  return "'" + q + "'";
}

template <typename T>
bool ParseNumber(const std::string& text, T& out) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return !text.empty() && ec == std::errc() && ptr == end;
}

// Decimal seconds: digits with an optional fraction, nothing else (no sign,
// exponent, hexadecimal, infinity or blanks).
bool ParseSeconds(const std::string& text, double& out) {
  size_t digits = 0, dots = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9')
      ++digits;
    else if (c == '.')
      ++dots;
    else
      return false;
  }
  if (digits == 0 || dots > 1) return false;
  out = std::strtod(text.c_str(), nullptr);
  return std::isfinite(out);
}

// The latest show time the 32-bit timer can count from the show's start.
constexpr double kClockSeconds = 4294967295.0 / pc::kTimerHz;

std::string Null(int32_t v) { return v < 0 ? "null" : std::to_string(v); }

// Something made of the pages as the show presents them: it sees each page
// of the written range, then finishes once the show has ended.
class TPageSink {
 public:
  virtual ~TPageSink() = default;
  // `clock` is the timer's reading while the page is up.
  virtual void Page(const pc::Vga& vga, uint32_t clock) = 0;
  virtual void Finish() {}
};

// Writes the pages and their description as the show presents them.
class FrameRecorder final : public TPageSink {
 public:
  FrameRecorder(const std::string& dir, TRunOutputs& outputs) : set_(outputs.AddFrames(dir)) {}

  void Page(const pc::Vga& vga, uint32_t clock) override {
    TIndexedImage image{pc::Vga::kScreenWidth, pc::Vga::kScreenHeight, {}};
    image.Pixels.resize(pc::Vga::kScreenWidth * pc::Vga::kScreenHeight);
    vga.ScanOut(image.Pixels.data());
    char name[32];
    std::snprintf(name, sizeof name, "%06d.png", frame_);
    const std::vector<uint8_t> png = EncodeIndexedPng(image, vga.Dac());
    set_.WriteFile(name, png.data(), png.size());

    const TShowProbe& p = ShowProbe;
    const bool in_show = p.Current != nullptr;
    const char* kind = "null";
    if (p.Transition)
      kind = dynamic_cast<const TPlasmaDissolve*>(p.Transition) ? "\"dissolve\"" : "\"wipe\"";
    const std::string line =
        "{\"frame\":" + std::to_string(frame_) +
        ",\"clock\":" + std::to_string(in_show ? p.Clock : clock) +
        ",\"scene\":" + std::to_string(p.Scene) +
        ",\"elapsed\":" + (in_show ? Null(p.Elapsed) : "null") +
        ",\"incoming\":" + (p.Incoming < 0 ? "null" : std::to_string(p.Incoming)) +
        ",\"incoming_elapsed\":" + Null(p.Incoming < 0 ? -1 : p.IncomingElapsed) +
        ",\"transition\":" + kind +
        ",\"transition_elapsed\":" + Null(p.Transition ? p.TransitionElapsed : -1) + "}\n";
    set_.AppendJsonl(line);
    ++frame_;
  }

 private:
  TFrameSet& set_;
  int frame_ = 0;
};

// The contact sheet: one picture per scene, written once the show is over.
class SheetSink final : public TPageSink {
 public:
  SheetSink(const std::string& path, uint32_t show_start, TRunOutputs& outputs)
      : file_(outputs.Add(path)), sheet_(show_start) {}
  void Page(const pc::Vga& vga, uint32_t) override { sheet_.Offer(vga, ShowProbe); }
  void Finish() override {
    const std::vector<uint8_t> png = sheet_.Encode(ShowPalette(pc::BiosDefaultPalette()));
    file_.Write(png.data(), png.size());
  }

 private:
  TOutputFile& file_;
  TContactSheet sheet_;
};

// The pictures of the video, as RGB into its encoder.
class VideoSink final : public TPageSink {
 public:
  explicit VideoSink(std::unique_ptr<TVideoWriter> video) : video_(std::move(video)) {}
  TVideoWriter& Writer() { return *video_; }
  void Page(const pc::Vga& vga, uint32_t) override {
    vga.ScanOutRgb(rgb_.data());
    video_->WriteFrame(rgb_.data());
  }
  void Finish() override { video_->Finish(); }

 private:
  std::unique_ptr<TVideoWriter> video_;
  std::vector<uint8_t> rgb_ = std::vector<uint8_t>(320 * 240 * 3);
};

// The parse in progress: what the options set, and --to until --from is known.
struct TParse {
  TCaptureArgs& Args;
  std::optional<double> To;
};

// One option: its name, whether it takes a value, its short form (0: none),
// and what it does with the value; an error for the user, or empty.
struct TOptionRow {
  const char* Name;
  bool TakesValue;
  char Short;
  std::string (*Apply)(TParse& p, const std::string& v);
};

const char* const kPresets[] = {"veryfast", "superfast", "ultrafast"};

std::string NeedsName(const char* option, const char* what, const std::string& v,
                      std::string& into) {
  if (v.empty()) return std::string(option) + " needs " + what;
  into = v;
  return "";
}

const TOptionRow kOptionTable[] = {
    {"fps", true, 0, [](TParse& p, const std::string& v) -> std::string {
       int& fps = p.Args.Options.Fps;
       if (!ParseNumber(v, fps) || fps < 1 || fps > 1000)
         return "--fps takes a whole number from 1 to 1000, not " + Quote(v);
       return "";
     }},
    {"seed", true, 0, [](TParse& p, const std::string& v) -> std::string {
       uint32_t seed;
       if (!ParseNumber(v, seed)) return "--seed takes a whole number from 0 to 4294967295, not " + Quote(v);
       p.Args.Options.Seed = seed;
       return "";
     }},
    {"key-at", true, 0, [](TParse& p, const std::string& v) -> std::string {
       double s;
       if (!ParseSeconds(v, s)) return "--key-at takes seconds of show time, not " + Quote(v);
       if (s > kClockSeconds)
         return "--key-at " + Quote(v) + " is past 3599.5 s, as far as the show's clock counts";
       p.Args.Options.KeyAtSeconds.push_back(s);
       return "";
     }},
    {"memory", true, 0, [](TParse& p, const std::string& v) -> std::string {
       size_t kb;
       if (!ParseNumber(v, kb) || kb == 0 || kb > 1024 * 1024)
         return "--memory takes kilobytes from 1 to 1048576, not " + Quote(v);
       p.Args.Options.MemoryBytes = kb * 1024;
       return "";
     }},
    {"frames", true, 0, [](TParse& p, const std::string& v) {
       return NeedsName("--frames", "a directory", v, p.Args.Options.FramesDir);
     }},
    {"contact-sheet", true, 0, [](TParse& p, const std::string& v) {
       return NeedsName("--contact-sheet", "a file name", v, p.Args.Options.ContactSheet);
     }},
    {"video", true, 0, [](TParse& p, const std::string& v) {
       return NeedsName("--video", "a file name", v, p.Args.Options.Video);
     }},
    {"wav", true, 0, [](TParse& p, const std::string& v) {
       return NeedsName("--wav", "a file name", v, p.Args.Options.Wav);
     }},
    {"scale", true, 0, [](TParse& p, const std::string& v) -> std::string {
       int& scale = p.Args.Options.Scale;
       if (!ParseNumber(v, scale) || !ScaleOffered(scale)) return "--scale takes 4 or 8, not " + Quote(v);
       return "";
     }},
    {"preset", true, 0, [](TParse& p, const std::string& v) -> std::string {
       if (std::find(std::begin(kPresets), std::end(kPresets), v) == std::end(kPresets))
         return "--preset takes veryfast, superfast or ultrafast, not " + Quote(v);
       p.Args.Options.Preset = v;
       return "";
     }},
    {"from", true, 0, [](TParse& p, const std::string& v) -> std::string {
       double& from = p.Args.Options.FromSeconds;
       if (!ParseSeconds(v, from)) return "--from takes seconds of show time, not " + Quote(v);
       if (from >= kShowSeconds) return "--from " + Quote(v) + " is at or past the show's end (259.55 s)";
       return "";
     }},
    {"to", true, 0, [](TParse& p, const std::string& v) -> std::string {
       double s;
       if (!ParseSeconds(v, s)) return "--to takes seconds of show time, not " + Quote(v);
       p.To = s;
       return "";
     }},
    {"clock-start", true, 0, [](TParse& p, const std::string& v) -> std::string {
       if (!ParseNumber(v, p.Args.Options.ClockStart))
         return "--clock-start takes a whole number from 0 to 4294967295, not " + Quote(v);
       return "";
     }},
    {"quiet", false, 'q', [](TParse& p, const std::string&) -> std::string {
       p.Args.Options.Quiet = true;
       return "";
     }},
    {"help", false, 'h', [](TParse& p, const std::string&) -> std::string {
       p.Args.Help = true;
       return "";
     }},
    {"version", false, 'V', [](TParse& p, const std::string&) -> std::string {
       p.Args.Version = true;
       return "";
     }},
};

// getopt_long's view of the table: each option's value is its row's index.
const std::vector<option>& LongOptions() {
  static const std::vector<option> options = [] {
    std::vector<option> o;
    for (const TOptionRow& row : kOptionTable)
      o.push_back({row.Name, row.TakesValue ? required_argument : no_argument, nullptr,
                   static_cast<int>(&row - kOptionTable) + 256});
    o.push_back({nullptr, 0, nullptr, 0});
    return o;
  }();
  return options;
}

const std::string& ShortOptions() {
  static const std::string shorts = [] {
    std::string s = ":";  // a missing value is ':', not '?'
    for (const TOptionRow& row : kOptionTable)
      if (row.Short) s += std::string(1, row.Short) + (row.TakesValue ? ":" : "");
    return s;
  }();
  return shorts;
}

const TOptionRow* RowFor(int c) {
  if (c >= 256) return &kOptionTable[c - 256];
  for (const TOptionRow& row : kOptionTable)
    if (row.Short == c) return &row;
  return nullptr;
}

// What getopt_long could not take, worded for the user.
std::string OptionError(const std::string& arg, bool missing_value) {
  if (arg.rfind("--", 0) != 0) return "unknown option " + Quote(arg);
  const std::string name = arg.substr(2, arg.find('=') - 2);
  std::vector<std::string> matches;
  for (const TOptionRow& row : kOptionTable) {
    if (name == row.Name) {
      if (missing_value) return "option '--" + name + "' needs a value";
      return "option '--" + name + "' takes no value";
    }
    if (!name.empty() && std::string(row.Name).rfind(name, 0) == 0) matches.push_back(row.Name);
  }
  if (matches.size() == 1) {
    // An abbreviation getopt_long accepted the name of: the value is the fault.
    return missing_value ? "option '--" + matches[0] + "' needs a value"
                         : "option '--" + matches[0] + "' takes no value";
  }
  if (matches.size() > 1) {
    std::string list;
    for (const std::string& m : matches) list += (list.empty() ? "--" : ", --") + m;
    return "ambiguous option " + Quote(arg) + " (" + list + ")";
  }
  return "unknown option " + Quote(arg);
}

bool SameFile(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  std::error_code ea, eb;
  const fs::path pa = fs::weakly_canonical(fs::absolute(a), ea);
  const fs::path pb = fs::weakly_canonical(fs::absolute(b), eb);
  return !ea && !eb && pa == pb;
}

// Outputs that would overwrite each other, or be taken for our own files.
std::string CheckOutputs(const TCaptureOptions& o) {
  namespace fs = std::filesystem;
  const std::pair<const char*, const std::string*> files[] = {
      {"--video", &o.Video}, {"--wav", &o.Wav}, {"--contact-sheet", &o.ContactSheet}};
  for (size_t i = 0; i < std::size(files); ++i) {
    const std::string& path = *files[i].second;
    if (path.empty()) continue;
    const std::string name = fs::path(path).filename().string();
    if (name.empty() || name == "." || name == "..")
      return std::string(files[i].first) + " needs a file name, not " + Quote(path);
    if (IsTemporaryName(name))
      return std::string(files[i].first) + " " + Quote(path) + " is a name the capture keeps for its temporary files";
    for (size_t j = 0; j < i; ++j)
      if (!files[j].second->empty() && SameFile(path, *files[j].second))
        return std::string(files[j].first) + " and " + files[i].first + " name the same file";
    if (!o.FramesDir.empty() && IsFrameName(name) && SameFile(FolderOf(path), o.FramesDir))
      return std::string(files[i].first) + " " + Quote(path) + " would be one of the frames";
  }
  return "";
}

}  // namespace

TCaptureArgs ParseCaptureArgs(const std::vector<std::string>& args) {
  TCaptureArgs result;
  TParse parse{result, std::nullopt};
  TCaptureOptions& o = result.Options;
  std::vector<std::string> words = {"nulvane-capture"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  auto fail = [&](std::string message) {
    result.Error = std::move(message);
    return result;
  };

  optind = 0;  // a fresh scan, every time
  opterr = 0;
  int c;
  while ((c = getopt_long(static_cast<int>(words.size()), argv.data(), ShortOptions().c_str(),
                          LongOptions().data(), nullptr)) != -1) {
    if (c == ':' || c == '?') {
      if (optopt != 0 && optopt < 256 && std::string(argv[optind - 1]).rfind("--", 0) != 0)
        return fail(c == ':' ? std::string("option '-") + static_cast<char>(optopt) + "' needs a value"
                             : "unknown option " + Quote(std::string("-") + static_cast<char>(optopt)));
      return fail(OptionError(argv[optind - 1], c == ':'));
    }
    const TOptionRow* row = RowFor(c);
    if (!row) return fail("unknown option " + Quote(argv[optind - 1]));
    const std::string error = row->Apply(parse, optarg ? optarg : "");
    if (!error.empty()) return fail(error);
    // Help and version answer at once, whatever follows them.
    if (result.Help || result.Version) return result;
  }
  if (optind < static_cast<int>(words.size()))
    return fail("unexpected argument " + Quote(argv[optind]) + " (options start with --)");
  if (parse.To) {
    if (*parse.To <= o.FromSeconds) return fail("--to must come after --from");
    // The show ends by itself there; a later end is no end of ours.
    if (*parse.To < kShowSeconds) o.ToSeconds = *parse.To;
  }
  if (!o.Video.empty()) {
    if (!IsVideoName(o.Video))
      return fail("--video makes .mp4 or .mkv files, not " + Quote(o.Video));
  }
  const std::string clash = CheckOutputs(o);
  if (!clash.empty()) return fail(clash);
  return result;
}

namespace {

// A bar on standard error: show time done, and the wall time left once
// there is enough behind it to tell.
class Progress {
 public:
  Progress(bool on, double total_seconds)
      : on_(on), total_(total_seconds), start_(std::chrono::steady_clock::now()) {}

  void Show(double done_seconds) {
    done_ = done_seconds;
    if (!on_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::milliseconds(250)) return;
    last_ = now;
    const double fraction = std::min(1.0, done_seconds / total_);
    const double spent = std::chrono::duration<double>(now - start_).count();
    char left[32] = "";
    // The first pages (the encoders starting, the title) say little about
    // the rest; wait for a few seconds and a few per cent of the show.
    if (spent >= 3 && fraction >= 0.03)
      std::snprintf(left, sizeof left, ", %.0f s left", spent * (1 - fraction) / fraction);
    Draw(fraction, std::min(done_seconds, total_), left);
  }

  // The bar at 100% with the show time written and what it took.
  void Done() {
    if (!on_) return;
    const double spent =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    char took[48];
    std::snprintf(took, sizeof took, ", done in %.1f s", spent);
    total_ = std::min(total_, std::max(0.0, done_));
    Draw(1, total_, took);
    std::fputc('\n', stderr);
    drawn_ = false;
  }
  // Ends the line without claiming anything.
  void Abandon() {
    if (on_ && drawn_) std::fputc('\n', stderr);
    drawn_ = false;
  }

 private:
  void Draw(double fraction, double done_seconds, const char* tail) {
    constexpr int kWidth = 30;
    const int filled = static_cast<int>(fraction * kWidth);
    std::fprintf(stderr, "\r[%.*s%.*s] %3.0f%%  %.1f s of %.1f s%s   ", filled,
                 "##############################", kWidth - filled,
                 "..............................", fraction * 100, done_seconds, total_, tail);
    drawn_ = true;
  }

  bool on_;
  double total_, done_ = 0;
  std::chrono::steady_clock::time_point start_, last_{};
  bool drawn_ = false;
};

// Closing lines that go nowhere.
class TNoConsole final : public pc::Console {
 public:
  void Write(std::string_view) override {}
};

// Signals held off while the finished outputs are renamed into place.
class HoldStopSignals {
 public:
  HoldStopSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~HoldStopSignals() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

}  // namespace

int RunCapture(const TCaptureOptions& options) {
  pc::Machine machine(options.MemoryBytes ? options.MemoryBytes
                                          : pc::MemoryBudget::kDefaultBytes);
  pc::VirtualClock clock(options.ClockStart);
  pc::SilentMusic silence;
  pc::StdoutConsole console;
  TNoConsole no_console;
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
                    (options.ToSeconds ? *options.ToSeconds : kShowSeconds) - options.FromSeconds);
  TRunOutputs outputs;
  try {
    // Temporaries that a killed run left beside our outputs.
    for (const std::string* path : {&options.Video, &options.Wav, &options.ContactSheet})
      if (!path->empty()) ClearLeftovers(FolderOf(*path));

    // The outputs. The frames' folder comes first: the others may be in it.
    std::vector<std::unique_ptr<TPageSink>> sinks;
    if (!options.FramesDir.empty())
      sinks.push_back(std::make_unique<FrameRecorder>(options.FramesDir, outputs));
    VideoSink* video = nullptr;
    if (!options.Video.empty()) {
      std::string error;
      if (!FindFfmpeg(error)) throw TCaptureError(error);
      TVideoSettings settings;
      settings.Fps = options.Fps;
      settings.Scale = options.Scale;
      settings.FullChroma = FullChromaFor(options.Video);
      settings.Preset = options.Preset;
      settings.Stall = options.FfmpegStall;
      settings.WithSound = !options.VideoWithoutSound;
      auto sink = std::make_unique<VideoSink>(
          std::make_unique<TVideoWriter>(options.Video, outputs, settings));
      video = sink.get();
      sinks.push_back(std::move(sink));
    }
    // The music goes wherever it is heard: the WAV, the video's sound.
    TOutputFile* wav = options.Wav.empty() ? nullptr : &outputs.Add(options.Wav);
    TVideoWriter* video_sound = video && !options.VideoWithoutSound ? &video->Writer() : nullptr;
    std::unique_ptr<TMusicTrack> track;
    if (wav || video_sound) {
      track = std::make_unique<TMusicTrack>(wav, video_sound, options.FromSeconds);
      machine.music = track.get();
    }
    if (!options.ContactSheet.empty())
      sinks.push_back(std::make_unique<SheetSink>(options.ContactSheet, options.ClockStart, outputs));
    // An output on our standard output keeps the closing lines out of it.
    if (outputs.WritesStandardOutput()) machine.console = &no_console;

    machine.vga.SetFlipListener([&] {
      ThrowIfStopped();
      // This page is on screen from show time pages / fps.
      const double shown_at = static_cast<double>(pages) / options.Fps;
      if (shown_at >= options.FromSeconds)
        for (auto& sink : sinks) sink->Page(machine.vga, clock.Read());
      ++pages;
      // Exact over the whole show: page n is shown at n * 1193182 / fps.
      const uint64_t t = pages * pc::kTimerHz / static_cast<uint64_t>(options.Fps);
      clock.Set(options.ClockStart + static_cast<uint32_t>(t));
      if (track) track->AdvanceTo(t);
      deliver_keys();
      progress.Show(static_cast<double>(pages) / options.Fps - options.FromSeconds);
    });
    int status;
    {
      pc::MachineScope scope(machine);
      deliver_keys();
      status = RunProgram();
    }
    machine.vga.SetFlipListener(nullptr);
    // The sound is all in the video's encoder by now; the WAV's header
    // waits for its length.
    if (track) track->Finish();
    for (auto& sink : sinks) sink->Finish();
    ThrowIfStopped();
    outputs.CommitStreams();
    {
      HoldStopSignals hold;
      outputs.CommitAll();
    }
    progress.Done();
    return status;
  } catch (const TStopped& stopped) {
    outputs.Abandon();
    progress.Abandon();
    std::fprintf(stderr, "nulvane-capture: stopped by %s; nothing was kept\n",
                 SignalName(stopped.Signal));
    return StoppedStatus(stopped.Signal);
  } catch (const std::exception& e) {
    outputs.Abandon();
    progress.Abandon();
    std::fprintf(stderr, "nulvane-capture: %s\n", e.what());
    return 1;
  }
}
