/*
 * Checks how the desktop program's command line becomes an action, a set of options or a one-line
 * error. A table drives ParseDesktopArgs through accepted and refused spellings, and a separate
 * test bounds what an error may quote from its argument. The last test covers ApplyScaleSetting,
 * which edits a TDesktopOptions in place; that object can then be given to ParseDesktopArgs as the
 * defaults its arguments override.
 */
#include "host/desktop/options.h"

#include <gtest/gtest.h>

namespace {

constexpr auto I = ScaleMode::kInteger;
constexpr auto Fill = ScaleMode::kFill;
constexpr auto Run = DesktopAction::kRun;
constexpr auto Bad = DesktopAction::kUsageError;

// One command line and its outcome. For a usage error only ErrorStart is compared; for any other
// action the four option fields are, so help and version rows expect the defaults.
struct TArgsCase {
  std::vector<std::string> Args;
  DesktopAction Action;
  bool Fullscreen;
  // 0 where no number was given, which includes --scale fill: that changes Mode instead.
  int WindowScale;
  ScaleMode Mode;
  bool Sound;
  // Only the beginning must match, so a row can pin the whole message or just enough to tell which
  // error it is.
  const char* ErrorStart;  // for usage errors
};

// Later options win over earlier ones: --scale=fill followed by --scale 2 ends with scale 2 and
// kInteger, so a number must also undo fill. Letters sharing one dash are read from the left, and
// the first that decides ends the reading: -hV is help, -Vx is version despite the unknown x, and
// -xh fails at x.
const TArgsCase kArgsCases[] = {
    {{}, Run, false, 0, I, true, ""},
    {{"--fullscreen"}, Run, true, 0, I, true, ""},
    {{"--fullscreen", "--window"}, Run, false, 0, I, true, ""},
    {{"--window", "--fullscreen"}, Run, true, 0, I, true, ""},
    {{"--scale", "3"}, Run, false, 3, I, true, ""},
    {{"--scale=8"}, Run, false, 8, I, true, ""},
    {{"--scale", "fill"}, Run, false, 0, Fill, true, ""},
    {{"--scale=fill", "--scale", "2"}, Run, false, 2, I, true, ""},
    {{"--no-sound", "--fullscreen", "--scale", "1"}, Run, true, 1, I, false, ""},
    {{"--help"}, DesktopAction::kHelp, false, 0, I, true, ""},
    {{"-h"}, DesktopAction::kHelp, false, 0, I, true, ""},
    {{"--version"}, DesktopAction::kVersion, false, 0, I, true, ""},
    {{"-V"}, DesktopAction::kVersion, false, 0, I, true, ""},
    // Long names shortened while only one option begins so; -- ends the options.
    {{"--hel"}, DesktopAction::kHelp, false, 0, I, true, ""},
    {{"--vers"}, DesktopAction::kVersion, false, 0, I, true, ""},
    {{"--full", "--no", "--sc=2"}, Run, true, 2, I, false, ""},
    {{"--sc", "fill", "--wi"}, Run, false, 0, Fill, true, ""},
    {{"--no-sound", "--"}, Run, false, 0, I, false, ""},
    {{"--", "--help"}, Bad, false, 0, I, true, "unexpected argument '--help'"},
    {{"-hV"}, DesktopAction::kHelp, false, 0, I, true, ""},
    {{"-Vx"}, DesktopAction::kVersion, false, 0, I, true, ""},
    {{"-xh"}, Bad, false, 0, I, true, "unknown option '-x'"},
    {{"--full=yes"}, Bad, false, 0, I, true, "option '--fullscreen' takes no value"},
    {{"--scale"}, Bad, false, 0, I, true, "option '--scale' needs a value"},
    {{"--sc"}, Bad, false, 0, I, true, "option '--scale' needs a value"},
    {{"--scale", "0"}, Bad, false, 0, I, true, "--scale wants a whole number from 1 to 8 or 'fill', not '0'"},
    {{"--scale", "9"}, Bad, false, 0, I, true, "--scale wants a whole number from 1 to 8 or 'fill', not '9'"},
    {{"--scale=-2"}, Bad, false, 0, I, true, "--scale wants"},
    {{"--scale", "+2"}, Bad, false, 0, I, true, "--scale wants"},
    {{"--scale", "2.5"}, Bad, false, 0, I, true, "--scale wants"},
    {{"--scale", "3x"}, Bad, false, 0, I, true, "--scale wants"},
    {{"--scale", "0x3"}, Bad, false, 0, I, true, "--scale wants"},
    {{"--scale", ""}, Bad, false, 0, I, true, "--scale wants"},
    {{"--scale", "99999999999999999999"}, Bad, false, 0, I, true, "--scale wants"},
    {{"--scale", "FILL"}, Bad, false, 0, I, true, "--scale wants"},
    {{"--bogus"}, Bad, false, 0, I, true, "unknown option '--bogus'"},
    {{"-x"}, Bad, false, 0, I, true, "unknown option '-x'"},
    {{"--=x"}, Bad, false, 0, I, true, "unknown option '--'"},
    {{"--helpme"}, Bad, false, 0, I, true, "unknown option '--helpme'"},
    {{"--fullscreen=yes"}, Bad, false, 0, I, true, "option '--fullscreen' takes no value"},
    {{"--help=me"}, Bad, false, 0, I, true, "option '--help' takes no value"},
    {{"show.exe"}, Bad, false, 0, I, true, "unexpected argument 'show.exe'"},
    {{"-"}, Bad, false, 0, I, true, "unexpected argument '-'"},
    // An error before --help is reported; --help before an error wins.
    {{"--bogus", "--help"}, Bad, false, 0, I, true, "unknown option"},
    {{"--help", "--bogus"}, DesktopAction::kHelp, false, 0, I, true, ""},
};

TEST(ParseDesktopArgs, OptionsAndErrors) {
  for (const TArgsCase& c : kArgsCases) {
    std::string what;
    // Joins the arguments for the failure messages, since a row has no name of its own.
    for (const auto& a : c.Args) what += a + " ";
    const TDesktopArgs parsed = ParseDesktopArgs(c.Args);
    EXPECT_EQ(parsed.Action, c.Action) << what;
    if (c.Action == Bad) {
      EXPECT_TRUE(parsed.Error.starts_with(c.ErrorStart)) << what << "-> " << parsed.Error;
      // The error has to stay on a single line.
      EXPECT_EQ(parsed.Error.find('\n'), std::string::npos) << what;
      // Skips the option checks, as the options mean nothing after an error.
      continue;
    }
    EXPECT_EQ(parsed.Options.Fullscreen, c.Fullscreen) << what;
    EXPECT_EQ(parsed.Options.WindowScale, c.WindowScale) << what;
    EXPECT_EQ(parsed.Options.Mode, c.Mode) << what;
    EXPECT_EQ(parsed.Options.Sound, c.Sound) << what;
  }
}

// The argument is echoed in the error, so its length and its control characters both matter.
TEST(ParseDesktopArgs, QuotesOnlyAShortPrintablePrefix) {
  // 5006 characters: two dashes, 5000 x's and a four-character escape sequence that would clear a
  // terminal if printed raw.
  const std::string word = "--" + std::string(5000, 'x') + "\x1b[2J";
  const TDesktopArgs parsed = ParseDesktopArgs({word});
  ASSERT_EQ(parsed.Action, Bad);
  EXPECT_LT(parsed.Error.size(), 80u) << parsed.Error;
  // The cut is marked by dots just before the closing quote.
  EXPECT_NE(parsed.Error.find("...'"), std::string::npos) << parsed.Error;
  const TDesktopArgs escape = ParseDesktopArgs({"--a\x1b[2J"});
  // Short enough to be quoted whole. Only the escape character becomes a question mark; the
  // printable [2J after it stays.
  EXPECT_EQ(escape.Error, "unknown option '--a?[2J'");
}

// The return value is the warning to show, empty when there is nothing to say. The calls share one
// options object, so each check builds on the state left by the one before.
TEST(ApplyScaleSetting, TakesWhatScaleTakesAndSaysWhatItDoesNot) {
  TDesktopOptions options;
  // Null and an empty string both count as no setting: no warning, and Mode keeps its default.
  EXPECT_EQ(ApplyScaleSetting(nullptr, options), "");
  EXPECT_EQ(ApplyScaleSetting("", options), "");
  EXPECT_EQ(options.Mode, I);
  EXPECT_EQ(ApplyScaleSetting("fill", options), "");
  EXPECT_EQ(options.Mode, Fill);
  EXPECT_EQ(ApplyScaleSetting("2", options), "");
  // A number must switch Mode back from the fill set just above, as well as set WindowScale.
  EXPECT_EQ(options.Mode, I);
  EXPECT_EQ(options.WindowScale, 2);
  EXPECT_EQ(ApplyScaleSetting("FILL please", options),
            "NULVANE_SCALE='FILL please' is not a whole number from 1 to 8 or 'fill'; it is "
            "ignored");
  EXPECT_EQ(options.WindowScale, 2);  // unchanged by a value it does not know

  // The command line overrides the environment.
  TDesktopOptions env;
  ApplyScaleSetting("fill", env);
  // With no arguments the defaults passed in come through unchanged.
  EXPECT_EQ(ParseDesktopArgs({}, env).Options.Mode, Fill);
  // An explicit number replaces the fill that came from the setting.
  EXPECT_EQ(ParseDesktopArgs({"--scale", "3"}, env).Options.Mode, I);
}

}  // namespace
