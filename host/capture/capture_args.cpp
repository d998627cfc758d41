// The capture's command line: its options, their values and the outputs'
// clashes, worded for the user.
#include "host/capture/capture.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "host/capture/output_file.h"
#include "host/capture/video.h"
#include "pc/clock.h"

#ifndef NULVANE_VERSION
// Used when the build defines no version of its own. It has to be a string literal, because
// kCaptureVersion joins it to its neighbours at compile time.
#define NULVANE_VERSION "1.0"
#endif

const char kCaptureVersion[] = "nulvane-capture " NULVANE_VERSION "\n";

// The ranges, defaults and times here are plain text, and kOptionTable's messages quote many of
// them again. The checks in the table decide what is accepted, so a changed limit has to be
// carried into both texts by hand.
const char kCaptureUsage[] =
    "Usage: nulvane-capture [OPTION]...\n"
    "Runs the show on a headless machine whose clock moves 1/FPS of a second at\n"
    "every presented page, and writes what it shows and plays. Without an output\n"
    "option it writes nothing and prints the show's two closing lines.\n"
    "\n"
    "Outputs (each appears under its name only once all of them are complete; a\n"
    "failure or a stop leaves none of them, and every file that was there as it\n"
    "was; a FIFO, a device or standard output is written into at the end, and a\n"
    "symbolic link's file is replaced, not the link; a replaced file keeps its\n"
    "mode and owner, a read-only one is refused; each output is given once):\n"
    "      --frames=DIR          every page as DIR/000000.png, DIR/000001.png ...\n"
    "                            (320x240, indexed, in the show's palette) and what\n"
    "                            each shows in DIR/frames.jsonl; DIR holds these\n"
    "                            alone and is replaced whole, in one rename, once\n"
    "                            the new set is complete (a DIR holding anything\n"
    "                            else, or that another capture is writing, is\n"
    "                            refused)\n"
    "      --pages-jsonl=FILE    what each page shows, the lines of frames.jsonl,\n"
    "                            without the pictures\n"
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
    "      --from=SECONDS        write from the first page up at or after that show\n"
    "                            time, pictures and sound alike (default 0; before\n"
    "                            the show's end, 259.55)\n"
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
    "stopped by SIGHUP, SIGINT or SIGTERM. Whatever the status but 0, nothing\n"
    "the run wrote is kept and every old output stays as it was.\n";

namespace {

// At most a short prefix of what the user typed, and nothing unprintable.
std::string Quote(const std::string& word) {
  // A word of 30 letters shows its first 24 and then three dots, inside the quotes; one of exactly
  // 24 is shown whole.
  constexpr size_t kMost = 24;
  std::string q;
  // The cast is needed because isprint is undefined for a negative value, which a byte from 0x80
  // up becomes where char is signed.
  for (size_t i = 0; i < word.size() && i < kMost; ++i)
    q += std::isprint(static_cast<unsigned char>(word[i])) ? word[i] : '?';
  if (word.size() > kMost) q += "...";
  return "'" + q + "'";
}

// from_chars skips no blanks, takes no plus sign, takes a minus only for a signed T, and reports a
// number too big for T as an error. It stops at the first character it cannot use, so the end is
// checked too: "30x" reads 30 and fails because ptr stands on the x. `out` has been changed by
// then, so a caller must not use it after false.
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
  // "5." and ".5" pass; "." has no digit and "1.2.3" has two dots.
  if (digits == 0 || dots > 1) return false;
  // Only digits and at most one dot are left by now, so strtod cannot meet a sign or an exponent.
  // A run of digits too long for a double comes back as infinity, which isfinite turns down.
  out = std::strtod(text.c_str(), nullptr);
  return std::isfinite(out);
}

// The latest show time the 32-bit timer can count from the show's start.
constexpr double kClockSeconds = 4294967295.0 / pc::kTimerHz;

// The parse in progress: what the options set, and --to until --from is known.
struct TParse {
  // Refers to the result ParseCaptureArgs is building, so the rows write straight into it.
  TCaptureArgs& Args;
  // Empty until a --to is read; a later --to replaces an earlier one.
  std::optional<double> To;
};

// One option: its name, whether it takes a value, its short form (0: none),
// and what it does with the value; an error for the user, or empty.
struct TOptionRow {
  // Without the leading dashes, as getopt_long expects it.
  const char* Name;
  bool TakesValue;
  char Short;
  // A plain function pointer: the rows' lambdas capture nothing and reach their state through `p`.
  // For an option without a value `v` is empty.
  std::string (*Apply)(TParse& p, const std::string& v);
};

// The --preset message and the usage text spell these names out again.
const char* const kPresets[] = {"veryfast", "superfast", "ultrafast"};

// An output's name. Each output is one file: a second one would be dropped.
std::string NeedsName(const char* option, const char* what, const std::string& v,
                      std::string& into) {
  // --wav= arrives here as an empty value. Refusing it lets an empty `into` mean "not given yet"
  // in the next check, and an empty path mean the same in CheckOutputs.
  if (v.empty()) return std::string(option) + " needs " + what;
  if (!into.empty()) return std::string(option) + " is given twice (" + Quote(into) + " and " + Quote(v) + ")";
  into = v;
  return "";
}

// A row feeds getopt's long list, the short letters, the lookup of a result and the wording of
// errors, so a new option needs its row and its usage text. A row's number is worked out from its
// place, so rows can be moved. Lambdas that return both a built message and "" declare
// std::string, because the two have different types.
const TOptionRow kOptionTable[] = {
    {"fps", true, 0, [](TParse& p, const std::string& v) -> std::string {
       // Parsed straight into the options: a refused 5000 stays stored there, and the returned
       // error is what marks the result as unusable.
       int& fps = p.Args.Options.Fps;
       if (!ParseNumber(v, fps) || fps < 1 || fps > 1000)
         return "--fps takes a whole number from 1 to 1000, not " + Quote(v);
       return "";
     }},
    {"seed", true, 0, [](TParse& p, const std::string& v) -> std::string {
       uint32_t seed;
       // uint32_t sets the range by itself: 4294967296 overflows, and -1 has a sign from_chars
       // does not take for an unsigned type, so both fail.
       if (!ParseNumber(v, seed)) return "--seed takes a whole number from 0 to 4294967295, not " + Quote(v);
       p.Args.Options.Seed = seed;
       return "";
     }},
    {"key-at", true, 0, [](TParse& p, const std::string& v) -> std::string {
       double s;
       if (!ParseSeconds(v, s)) return "--key-at takes seconds of show time, not " + Quote(v);
       // kClockSeconds decides; the 3599.5 in the message is only its wording.
       if (s > kClockSeconds)
         return "--key-at " + Quote(v) + " is past 3599.5 s, as far as the show's clock counts";
       // Times are kept in the order given, unsorted and with repeats.
       p.Args.Options.KeyAtSeconds.push_back(s);
       return "";
     }},
    {"memory", true, 0, [](TParse& p, const std::string& v) -> std::string {
       size_t kb;
       // The range is checked before the multiplication, so the largest product is 1048576 * 1024
       // = 1073741824 bytes and cannot overflow.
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
    {"pages-jsonl", true, 0, [](TParse& p, const std::string& v) {
       return NeedsName("--pages-jsonl", "a file name", v, p.Args.Options.PagesJsonl);
     }},
    {"video", true, 0, [](TParse& p, const std::string& v) {
       return NeedsName("--video", "a file name", v, p.Args.Options.Video);
     }},
    {"wav", true, 0, [](TParse& p, const std::string& v) {
       return NeedsName("--wav", "a file name", v, p.Args.Options.Wav);
     }},
    {"scale", true, 0, [](TParse& p, const std::string& v) -> std::string {
       int& scale = p.Args.Options.Scale;
       // ScaleOffered decides which scales exist; the "4 or 8" here and in the usage text has to
       // follow it.
       if (!ParseNumber(v, scale) || !ScaleOffered(scale)) return "--scale takes 4 or 8, not " + Quote(v);
       return "";
     }},
    {"preset", true, 0, [](TParse& p, const std::string& v) -> std::string {
       // `v` is a std::string, so find compares the text and not the pointers. The match is exact:
       // neither "fast" nor "Veryfast" passes.
       if (std::find(std::begin(kPresets), std::end(kPresets), v) == std::end(kPresets))
         return "--preset takes veryfast, superfast or ultrafast, not " + Quote(v);
       p.Args.Options.Preset = v;
       return "";
     }},
    {"from", true, 0, [](TParse& p, const std::string& v) -> std::string {
       double& from = p.Args.Options.FromSeconds;
       if (!ParseSeconds(v, from)) return "--from takes seconds of show time, not " + Quote(v);
       // The bound is exclusive: a start equal to kShowSeconds is refused too.
       if (from >= kShowSeconds) return "--from " + Quote(v) + " is at or past the show's end (259.55 s)";
       return "";
     }},
    {"to", true, 0, [](TParse& p, const std::string& v) -> std::string {
       double s;
       if (!ParseSeconds(v, s)) return "--to takes seconds of show time, not " + Quote(v);
       // Any finite time is taken here, since a --from may still follow; CheckCombination compares
       // the two.
       p.To = s;
       return "";
     }},
    {"clock-start", true, 0, [](TParse& p, const std::string& v) -> std::string {
       // There is no separate range check: the type of ClockStart sets the range.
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
  // Built on first use and not changed after that, so the pointer handed to getopt_long stays
  // valid from call to call.
  static const std::vector<option> options = [] {
    std::vector<option> o;
    // Adding 256 keeps the rows clear of the short letters and of getopt's ':' and '?': "fps" is
    // 256 and "seed" 257, while 'q' comes back as its own code. The null flag pointer makes
    // getopt_long return that value. The row must be a reference, because its address gives the
    // index.
    for (const TOptionRow& row : kOptionTable)
      o.push_back({row.Name, row.TakesValue ? required_argument : no_argument, nullptr,
                   static_cast<int>(&row - kOptionTable) + 256});
    // The zero row tells getopt_long where the list ends.
    o.push_back({nullptr, 0, nullptr, 0});
    return o;
  }();
  return options;
}

const std::string& ShortOptions() {
  static const std::string shorts = [] {
    std::string s = ":";  // a missing value is ':', not '?'
    // With the rows above this gives ":qhV"; a letter whose option takes a value would be followed
    // by a colon.
    for (const TOptionRow& row : kOptionTable)
      if (row.Short) s += std::string(1, row.Short) + (row.TakesValue ? ":" : "");
    return s;
  }();
  return shorts;
}

// Turns getopt's return value back into a row: 258 is row 2, "key-at", and a value below 256 is
// looked up as a short letter.
const TOptionRow* RowFor(int c) {
  if (c >= 256) return &kOptionTable[c - 256];
  for (const TOptionRow& row : kOptionTable)
    if (row.Short == c) return &row;
  return nullptr;
}

// What getopt_long could not take, worded for the user.
std::string OptionError(const std::string& arg, bool missing_value) {
  if (arg.rfind("--", 0) != 0) return "unknown option " + Quote(arg);
  // In "--fps=30" the '=' is at 5, so three characters from 2 give "fps". Without a '=' find
  // returns npos, which is still huge after the subtraction, so substr takes the rest of the word.
  const std::string name = arg.substr(2, arg.find('=') - 2);
  std::vector<std::string> matches;
  for (const TOptionRow& row : kOptionTable) {
    // A full name wins over abbreviations, as it does in getopt_long. The name being known, the
    // fault is its value: missing, or given where none is taken, as in --help=x.
    if (name == row.Name) {
      if (missing_value) return "option '--" + name + "' needs a value";
      return "option '--" + name + "' takes no value";
    }
    // An empty name, as in "--=x", would count as a prefix of each row, so it is kept out.
    if (!name.empty() && std::string(row.Name).rfind(name, 0) == 0) matches.push_back(row.Name);
  }
  if (matches.size() == 1) {
    // An abbreviation getopt_long accepted the name of: the value is the fault.
    return missing_value ? "option '--" + matches[0] + "' needs a value"
                         : "option '--" + matches[0] + "' takes no value";
  }
  // "--fr" ends here with --frames and --from, listed in the table's order.
  if (matches.size() > 1) {
    std::string list;
    for (const std::string& m : matches) list += (list.empty() ? "--" : ", --") + m;
    return "ambiguous option " + Quote(arg) + " (" + list + ")";
  }
  return "unknown option " + Quote(arg);
}

// weakly_canonical follows links in the part of a path that exists and tidies the rest as text, so
// files that are yet to be made can be compared too. When either name cannot be resolved, the two
// count as different.
bool SameFile(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  std::error_code ea, eb;
  const fs::path pa = fs::weakly_canonical(fs::absolute(a), ea);
  const fs::path pb = fs::weakly_canonical(fs::absolute(b), eb);
  return !ea && !eb && pa == pb;
}

// Whether `path` is `folder` or inside it, links followed.
bool Within(const std::string& path, const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ep, ef;
  const fs::path p = fs::weakly_canonical(fs::absolute(path), ep);
  const fs::path f = fs::weakly_canonical(fs::absolute(folder), ef);
  if (ep || ef) return false;
  // Whole components are compared, not characters: /w/out/a.wav is inside /w/out, but
  // /w/outer/a.wav is not, though its text begins the same. A path that runs out first, such as
  // /w, lies above the folder.
  auto pi = p.begin();
  for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi)
    if (fi->empty() && std::next(fi) == f.end()) return true;  // a trailing slash
    else if (pi == p.end() || *pi != *fi) return false;
  return true;
}

// The frames' folder is swapped whole: nothing else of ours may be in it,
// and we may not be in it ourselves.
std::string CheckFramesFolder(const TCaptureOptions& o,
                              const std::pair<const char*, const std::string*>& file) {
  // The pair is an entry of CheckOutputs' list: the option's name for the message, and its value.
  const std::string& path = *file.second;
  if (!path.empty() && Within(path, o.FramesDir))
    return std::string(file.first) + " " + Quote(path) +
           " is in the frames' folder, which is replaced whole";
  return "";
}

// Outputs that would overwrite each other, or be taken for our own files.
std::string CheckOutputs(const TCaptureOptions& o) {
  namespace fs = std::filesystem;
  // Catches --frames=. and --frames=.. as well as the full name of a parent folder.
  if (!o.FramesDir.empty() && Within(".", o.FramesDir))
    return "--frames " + Quote(o.FramesDir) +
           " holds the current folder, and the frames' folder is replaced whole";
  // The order here settles which clash is reported first and how the two options are ordered in
  // the message.
  const std::pair<const char*, const std::string*> files[] = {
      {"--video", &o.Video}, {"--wav", &o.Wav}, {"--contact-sheet", &o.ContactSheet},
      {"--pages-jsonl", &o.PagesJsonl}};
  for (size_t i = 0; i < std::size(files); ++i) {
    const std::string& path = *files[i].second;
    if (path.empty()) continue;
    // filename() is empty for "out/" and ".." for "out/..", and neither can be the name of a file
    // to write.
    const std::string name = fs::path(path).filename().string();
    if (name.empty() || name == "." || name == "..")
      return std::string(files[i].first) + " needs a file name, not " + Quote(path);
    if (IsTemporaryName(name))
      return std::string(files[i].first) + " " + Quote(path) + " is a name the capture keeps for its temporary files";
    // Looking only at the earlier entries tests each pair once and never a file against itself.
    for (size_t j = 0; j < i; ++j)
      if (!files[j].second->empty() && SameFile(path, *files[j].second))
        return std::string(files[j].first) + " and " + files[i].first + " name the same file";
    if (!o.FramesDir.empty())
      if (std::string error = CheckFramesFolder(o, files[i]); !error.empty()) return error;
  }
  return "";
}

}  // namespace

namespace {

// The scan of the words with getopt_long: each option's row applied to its
// value. An error for the user, or empty.
std::string ApplyOptions(std::vector<std::string> words, TParse& parse) {
  // getopt_long takes word 0 for the program's name and starts at word 1. The insertion has to
  // come before the pointers are taken, because it moves the strings; `words` is not changed after
  // that.
  words.insert(words.begin(), "nulvane-capture");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // Zero rather than one makes GNU getopt drop what it remembers of an earlier scan.
  optind = 0;  // a fresh scan, every time
  // Keeps getopt's own messages off standard error, since the errors are worded here.
  opterr = 0;
  int c;
  // By default getopt_long moves words that are not options behind the others, so an option after
  // a stray word is still applied and the stray word is reported after the loop.
  while ((c = getopt_long(static_cast<int>(words.size()), argv.data(), ShortOptions().c_str(),
                          LongOptions().data(), nullptr)) != -1) {
    if (c == ':' || c == '?') {
      // optopt is the letter of a faulty short option. For a long one it is the row's number, 256
      // or more, when the value is at fault, and 0 when the name is unknown or ambiguous; those go
      // to OptionError as a whole word.
      if (optopt != 0 && optopt < 256 && std::string(argv[optind - 1]).rfind("--", 0) != 0)
        return c == ':' ? std::string("option '-") + static_cast<char>(optopt) + "' needs a value"
                        : "unknown option " + Quote(std::string("-") + static_cast<char>(optopt));
      return OptionError(argv[optind - 1], c == ':');
    }
    const TOptionRow* row = RowFor(c);
    if (!row) return "unknown option " + Quote(argv[optind - 1]);
    // optarg is null for an option without a value, and a std::string cannot be made from null.
    const std::string error = row->Apply(parse, optarg ? optarg : "");
    if (!error.empty()) return error;
    // Help and version answer at once, whatever follows them.
    if (parse.Args.Help || parse.Args.Version) return "";
  }
  // optind now stands on the first word that is no option, or that follows a bare "--".
  if (optind < static_cast<int>(words.size()))
    return "unexpected argument " + Quote(argv[optind]) + " (options start with --)";
  return "";
}

// What the options mean together. An error for the user, or empty.
std::string CheckCombination(TParse& parse) {
  TCaptureOptions& o = parse.Args.Options;
  if (parse.To) {
    // Equal times are refused too: --from=90.5 --to=90.5 leaves nothing between them. With the
    // start at its default of 0, --to=0 fails the same way.
    if (*parse.To <= o.FromSeconds) return "--to must come after --from";
    // The show ends by itself there; a later end is no end of ours.
    if (*parse.To < kShowSeconds) o.ToSeconds = *parse.To;
  }
  if (!o.Video.empty() && !IsVideoName(o.Video))
    return "--video makes .mp4 or .mkv files, not " + Quote(o.Video);
  return CheckOutputs(o);
}

}  // namespace

// `args` holds the words without the program's name, which ApplyOptions adds itself. A bad command
// line comes back as text in Error, and the options may then be half set.
TCaptureArgs ParseCaptureArgs(const std::vector<std::string>& args) {
  TCaptureArgs result;
  TParse parse{result, std::nullopt};
  result.Error = ApplyOptions(args, parse);
  // Help and version skip these checks, so a clash between outputs named before them does not keep
  // them from being answered.
  if (result.Error.empty() && !result.Help && !result.Version) result.Error = CheckCombination(parse);
  return result;
}
