/*
 * Turns the words of the command line, and one scale setting from the environment, into a set of
 * options, an answer to print or a one-line error. The setting is applied first, and its result is
 * handed to the parser as the defaults, so the command line overrides it. Both go through the same
 * scale check and so accept the same values. Nothing is printed here: messages come back as
 * strings for the caller to write.
 */
#include "host/desktop/options.h"

#include <charconv>

#ifndef NULVANE_VERSION
// A build that defines no version still compiles, and --version then answers "nulvane unknown".
#define NULVANE_VERSION "unknown"
#endif

// The range 1-8 is written out here and in kScaleWanted, so both texts have to change along with
// kMaxWindowScale.
const char kDesktopUsage[] =
    "Usage: nulvane [OPTION]...\n"
    "Plays the intro in a window, with its music.\n"
    "\n"
    "      --fullscreen     start fullscreen, at the desktop's resolution\n"
    "      --window         start in a window (the default)\n"
    "      --scale=N        open the window at N times 320x240 (1-8; default: the\n"
    "                       largest that fits the screen); the picture is the\n"
    "                       largest whole multiple that fits the window, centred\n"
    "                       on black\n"
    "      --scale=fill     fill the window at 4:3 (sharp whole multiples, smoothed\n"
    "                       only over the rest)\n"
    "      --no-sound       play the show silently, without opening a sound device\n"
    "      --study          the show paused, stepped and sought, with the machine's\n"
    "                       parts beside it (nulvane --study --help)\n"
    "  -h, --help           this text\n"
    "  -V, --version        the program's version\n"
    "\n"
    "Options take their values as --scale=2 or --scale 2, and may be shortened\n"
    "while unambiguous.\n"
    "\n"
    "Keys:\n"
    "  F11, Alt+Enter             fullscreen on and off\n"
    "  Ctrl+F5, Print Screen      save the page on screen as PNG pictures\n"
    "  any other key that types   ends the show\n"
    "  closing the window, SIGINT, SIGTERM and SIGHUP end it as a key does\n"
    "\n"
    "Environment:\n"
    "  NULVANE_SCALE      the default for --scale (N or fill)\n"
    "  XDG_PICTURES_DIR   where screenshots go (default: the Pictures folder that\n"
    "                     ~/.config/user-dirs.dirs names, else the current folder)\n"
    "  SDL_VIDEODRIVER, SDL_AUDIODRIVER   SDL's choice of display and sound\n"
    "\n"
    "Exit status: 0 when the show ends (a key, the window closed, a signal, its\n"
    "end); 1 when there is no display, it went away during the show or did not\n"
    "answer when a signal came, or when this text cannot be written; 2 for a bad\n"
    "command line; 203 when the show runs out of memory.\n";

std::string DesktopVersionLine() { return std::string("nulvane ") + NULVANE_VERSION; }

namespace {

// A word from the command line or the environment, cut short for a
// message so that a long or hostile one cannot flood the terminal.
std::string Quoted(std::string_view word) {
  constexpr size_t kLongest = 32;
  std::string out = "'";
  // Each byte outside printable ASCII becomes a question mark, so a control sequence does not
  // reach the terminal; a two-byte UTF-8 letter shows as two marks.
  for (char c : word.substr(0, kLongest)) out += (c >= 0x20 && c < 0x7F) ? c : '?';
  if (word.size() > kLongest) out += "...";
  return out + "'";
}

// A whole multiple 1..kMaxWindowScale, or "fill". False for anything else,
// signs, spaces and trailing letters included.
bool ParseScale(std::string_view text, TDesktopOptions& options) {
  // WindowScale keeps its value here: a default of 3 followed by --scale=fill gives fill mode with
  // a window scale of 3.
  if (text == "fill") {
    options.Mode = ScaleMode::kFill;
    return true;
  }
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // Each test stops a different input: "3x" leaves ptr short of end, a number too large for int
  // sets ec, and 0 or 9 parses but is out of range. The options are written only after all of them
  // pass.
  if (text.empty() || text[0] == '+' || text[0] == '-' || ec != std::errc() || ptr != end ||
      value < 1 || value > kMaxWindowScale)
    return false;
  options.Mode = ScaleMode::kInteger;
  options.WindowScale = value;
  return true;
}

constexpr char kScaleWanted[] = "a whole number from 1 to 8 or 'fill'";

enum class OptionId { kFullscreen, kWindow, kScale, kNoSound, kHelp, kVersion };

struct TLongOption {
  std::string_view Name;
  OptionId Id;
};

// Within this table the names start with different letters, so even "--f" is enough for
// fullscreen.
const TLongOption kLongOptions[] = {
    {"fullscreen", OptionId::kFullscreen}, {"window", OptionId::kWindow},
    {"scale", OptionId::kScale},           {"no-sound", OptionId::kNoSound},
    {"help", OptionId::kHelp},             {"version", OptionId::kVersion},
};
// Stands for a prefix that more than one option begins with.
const TLongOption kAmbiguous{"", OptionId::kHelp};

}  // namespace

TDesktopArgs ParseDesktopArgs(const std::vector<std::string>& args,
                              const TDesktopOptions& defaults) {
  TDesktopArgs out;
  out.Options = defaults;
  // Returns a copy of the result, so options read before the faulty word are still in it beside
  // the error.
  auto fail = [&](std::string message) {
    out.Action = DesktopAction::kUsageError;
    out.Error = std::move(message);
    return out;
  };
  bool options_done = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // An empty word and a lone "-" are refused as well, and after "--" so is whatever follows,
    // since the program takes no operands.
    if (options_done || arg.size() < 2 || arg[0] != '-')
      return fail("unexpected argument " + Quoted(arg));
    if (arg == "--") {
      options_done = true;
      continue;
    }
    // The word has at least two characters and every branch of the loop returns, so the first
    // letter decides: -hV gives the help, and control does not go on to the long options.
    if (arg[1] != '-') {
      // Short options, several to a word as in -hV: none takes a value.
      for (const char letter : arg.substr(1)) {
        if (letter == 'h') {
          out.Action = DesktopAction::kHelp;
          return out;
        }
        if (letter == 'V') {
          out.Action = DesktopAction::kVersion;
          return out;
        }
        return fail("unknown option " + Quoted(std::string("-") + letter));
      }
    }
    const size_t eq = arg.find('=');
    // For "--scale=2" the equals sign is at 7, so five characters from position 2 give "scale".
    const std::string_view typed = arg.substr(2, eq == std::string_view::npos ? arg.npos : eq - 2);
    const bool has_value = eq != std::string_view::npos;
    // The option this names, whole or by a prefix only it begins with.
    const TLongOption* chosen = nullptr;
    std::string candidates;
    for (const TLongOption& option : kLongOptions) {
      // A whole name wins at once, even over longer names that begin with it, and drops the
      // candidates gathered so far.
      if (typed == option.Name) {
        chosen = &option;
        candidates.clear();
        break;
      }
      // Every name starts with the empty string, so without the first test "--=2" would match them
      // all instead of being unknown.
      if (!typed.empty() && option.Name.starts_with(typed)) {
        candidates += (candidates.empty() ? "--" : ", --") + std::string(option.Name);
        chosen = chosen ? &kAmbiguous : &option;
      }
    }
    if (!chosen) return fail("unknown option " + Quoted(arg.substr(0, eq)));
    // The marker is recognised by its address; its Id carries no meaning.
    if (chosen == &kAmbiguous)
      return fail("ambiguous option " + Quoted(arg.substr(0, eq)) + " (" + candidates + ")");
    const std::string name = "--" + std::string(chosen->Name);
    if (chosen->Id == OptionId::kScale) {
      std::string_view value = has_value ? arg.substr(eq + 1) : std::string_view();
      if (!has_value) {
        if (i + 1 == args.size())
          return fail("option '--scale' needs a value: " + std::string(kScaleWanted));
        // The next word is taken whatever it looks like, so "--scale --window" complains about
        // '--window' as a value. Advancing i keeps the loop from reading it again as an option.
        value = args[++i];
      }
      if (!ParseScale(value, out.Options))
        return fail("--scale wants " + std::string(kScaleWanted) + ", not " + Quoted(value));
      continue;
    }
    if (has_value) return fail("option '" + name + "' takes no value");
    switch (chosen->Id) {
      case OptionId::kHelp:
        // Help and version return at once: faults in later words go unreported, while one in an
        // earlier word has already ended the parse.
        out.Action = DesktopAction::kHelp;
        return out;
      case OptionId::kVersion:
        out.Action = DesktopAction::kVersion;
        return out;
      case OptionId::kFullscreen:
        out.Options.Fullscreen = true;
        break;
      case OptionId::kWindow:
        out.Options.Fullscreen = false;
        break;
      case OptionId::kNoSound:
        out.Options.Sound = false;
        break;
      case OptionId::kScale:
        break;
    }
  }
  return out;
}

std::string ApplyScaleSetting(const char* setting, TDesktopOptions& options) {
  // A variable set to nothing counts as unset and gives no warning.
  if (!setting || !*setting) return {};
  // Parsing into a copy leaves the caller's options untouched when the value is refused.
  TDesktopOptions parsed = options;
  if (!ParseScale(setting, parsed))
    return "NULVANE_SCALE=" + Quoted(setting) + " is not " + kScaleWanted + "; it is ignored";
  options = parsed;
  return {};
}
