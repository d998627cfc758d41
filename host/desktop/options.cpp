#include "host/desktop/options.h"

#include <charconv>

#ifndef NULVANE_VERSION
#define NULVANE_VERSION "unknown"
#endif

const char kDesktopUsage[] =
    "usage: nulvane [--fullscreen | --window] [--scale N | --scale fill] [--no-sound]\n"
    "       nulvane --help | --version\n"
    "Plays the intro in a window, with its music.\n"
    "  --fullscreen     start fullscreen, at the desktop's resolution\n"
    "  --window         start in a window (the default)\n"
    "  --scale N        open the window at N times 320x240 (1-8; default: the\n"
    "                   largest that fits, up to 4); the picture is the largest\n"
    "                   whole multiple that fits the window, centred on black\n"
    "  --scale fill     fill the window at 4:3 (sharp whole multiples, smoothed\n"
    "                   only over the rest)\n"
    "  --no-sound       play the show silently, without opening a sound device\n"
    "  --help           this text\n"
    "  --version        the program's version\n"
    "Keys:\n"
    "  F11, Alt+Enter             fullscreen on and off\n"
    "  Ctrl+F5, Print Screen      save the page on screen as PNG pictures\n"
    "  any other key that types   ends the show\n"
    "  closing the window, SIGINT, SIGTERM and SIGHUP end it as a key does\n"
    "Environment:\n"
    "  NULVANE_SCALE      the default for --scale (N or fill)\n"
    "  XDG_PICTURES_DIR   where screenshots go (default: the current folder)\n"
    "  SDL_VIDEODRIVER, SDL_AUDIODRIVER   SDL's choice of display and sound\n"
    "Exit status: 0 when the show ends (a key, the window closed, a signal, its\n"
    "end); 1 when there is no display or it went away during the show; 2 for a\n"
    "bad command line; 203 when the show runs out of memory.\n";

std::string DesktopVersionLine() { return std::string("nulvane ") + NULVANE_VERSION; }

namespace {

// A word from the command line or the environment, cut short for a
// message so that a long or hostile one cannot flood the terminal.
std::string Quoted(std::string_view word) {
  constexpr size_t kLongest = 32;
  std::string out = "'";
  for (char c : word.substr(0, kLongest)) out += (c >= 0x20 && c < 0x7F) ? c : '?';
  if (word.size() > kLongest) out += "...";
  return out + "'";
}

// A whole multiple 1..kMaxWindowScale, or "fill". False for anything else,
// signs, spaces and trailing letters included.
bool ParseScale(std::string_view text, TDesktopOptions& options) {
  if (text == "fill") {
    options.Mode = ScaleMode::kFill;
    return true;
  }
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || text[0] == '+' || text[0] == '-' || ec != std::errc() || ptr != end ||
      value < 1 || value > kMaxWindowScale)
    return false;
  options.Mode = ScaleMode::kInteger;
  options.WindowScale = value;
  return true;
}

constexpr char kScaleWanted[] = "a whole number from 1 to 8 or 'fill'";

}  // namespace

TDesktopArgs ParseDesktopArgs(const std::vector<std::string>& args,
                              const TDesktopOptions& defaults) {
  TDesktopArgs out;
  out.Options = defaults;
  auto fail = [&](std::string message) {
    out.Action = DesktopAction::kUsageError;
    out.Error = std::move(message);
    return out;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') return fail("unexpected argument " + Quoted(arg));
    std::string_view name = arg, value;
    bool has_value = false;
    if (const size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      has_value = true;
    }
    if (name == "--scale") {
      if (!has_value) {
        if (i + 1 == args.size()) return fail("--scale needs a value: " + std::string(kScaleWanted));
        value = args[++i];
      }
      if (!ParseScale(value, out.Options))
        return fail("--scale wants " + std::string(kScaleWanted) + ", not " + Quoted(value));
      continue;
    }
    const bool known = name == "--help" || name == "-h" || name == "--version" ||
                       name == "--fullscreen" || name == "--window" || name == "--no-sound";
    if (!known) return fail("unknown option " + Quoted(name));
    if (has_value) return fail("option " + Quoted(name) + " takes no value");
    if (name == "--help" || name == "-h") {
      out.Action = DesktopAction::kHelp;
      return out;
    }
    if (name == "--version") {
      out.Action = DesktopAction::kVersion;
      return out;
    }
    if (name == "--fullscreen") out.Options.Fullscreen = true;
    if (name == "--window") out.Options.Fullscreen = false;
    if (name == "--no-sound") out.Options.Sound = false;
  }
  return out;
}

std::string ApplyScaleSetting(const char* setting, TDesktopOptions& options) {
  if (!setting || !*setting) return {};
  TDesktopOptions parsed = options;
  if (!ParseScale(setting, parsed))
    return "NULVANE_SCALE=" + Quoted(setting) + " is not " + kScaleWanted + "; it is ignored";
  options = parsed;
  return {};
}
