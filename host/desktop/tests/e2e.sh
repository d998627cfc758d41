#!/usr/bin/env bash
# The real program, end to end, in a virtual X server of its own with SDL's
# dummy sound driver:
#
#   e2e.sh CASE NULVANE [CLOSE_WINDOW]
#
# Every case with an X server waits for the window by its title and for a
# page in it (read back from a screenshot), then ends the show its own way
# and expects the normal shut-down: exactly the two closing lines, status 0.
#   key       a key press
#   hostkeys  F11 and Alt+Enter first, which must not end it, then a key
#   nosound   a key, with no sound device to be had: one line on stderr
#   noalsa    the same through ALSA on a machine without a sound card, whose
#             library has its own lines to print (skipped with a card)
#   early     a key as soon as the window is there, while the title is up
#             and the plasmas are still being made
#   close     the close message a window manager sends (from a helper)
#   sigterm, sigint, sighup
#   wmclose   a window manager's close (openbox, wmctrl -c)
#   stdoutclosed  started with standard output closed
#   brokenpipe    standard output a pipe whose reader has gone
#   screenshot    Ctrl+F5 and Print Screen on the title, which must not end
#             it: the PNGs equal the capture's picture of the title
#   scale     --scale 2 --no-sound opens a 640x480 window and no sound
#             device, so that a missing one goes unmentioned
#   fullscreen    --fullscreen fills the screen (under openbox)
#   scaleclamp    --scale 6 on a 1280x1024 screen opens at 4x, saying so
#   bigscreen     on a 1700x1300 screen the window is 5x (1600x1200)
#   tinyscreen    on a 300x200 screen, smaller than the picture, the window
#             fits the screen and a line says so
# and the display going away, which ends the show with the two closing
# lines, one line on stderr and status 1:
#   windowclose   the window destroyed by another client
#   windowkill    the program's connection killed by the server
#   serverkill    the X server killed
#   earlykill     the X server killed within the first moments, at several
#             delays: one line of the program's own, status 1
#   xstopped  the X server stopped (SIGSTOP), then SIGTERM to the program:
#             it ends within moments all the same, one line, status 1
# Without an X server:
#   nodisplay no display, with and without a driver asked for: one line on
#             stderr, status 1; with the offscreen driver asked for by name,
#             the show runs
#   options   the command line: each option and each bad value, with its
#             status and first line of output
# NULVANE_CAPTURE names nulvane-capture for the screenshot case.
# Exits 77 (skipped) when a tool it needs is missing. Waits poll with
# generous limits, so a loaded machine only makes it slower.

set -u

readonly kSkip=77
readonly kLimitSeconds=${NULVANE_E2E_LIMIT:-90}
readonly kTitle='Nulvane in the Real Mode'
readonly kClosingLines=$'Nulvane in the Real Mode intro by Quarrymoth\nCode by Vessick \'96'

mode=${1:?case}
nulvane=${2:?path to nulvane}
close_window=${3:-}

work=$(mktemp -d "${TMPDIR:-/tmp}/nulvane-e2e.XXXXXX")
xvfb_pid=
show_pid=

cleanup() {
  [[ -n $show_pid ]] && kill -KILL "$show_pid" 2>/dev/null
  [[ -n $xvfb_pid ]] && kill -CONT "$xvfb_pid" 2>/dev/null
  [[ -n $xvfb_pid ]] && kill -TERM "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL ($mode): $* [DISPLAY=${DISPLAY:-}]"
  if [[ -n $xvfb_pid ]] && command -v xwininfo >/dev/null; then
    echo "--- windows"
    xwininfo -root -tree 2>&1 | head -n 20
  fi
  for f in out err xvfb.log; do
    [[ -s $work/$f ]] && { echo "--- $f"; cat "$work/$f"; }
  done
  exit 1
}

skip() {
  echo "SKIP ($mode): $*"
  exit $kSkip
}

# wait_for SECONDS COMMAND...: polls COMMAND until it succeeds.
wait_for() {
  local limit=$1
  shift
  local end=$((SECONDS + limit))
  until "$@"; do
    ((SECONDS >= end)) && return 1
    sleep 0.2
  done
}

show_running() { kill -0 "$show_pid" 2>/dev/null; }
show_ended() { ! show_running; }

# Waits for the show to end and checks the normal shut-down.
expect_normal_end() {
  wait_for "$kLimitSeconds" show_ended || fail "still running ${kLimitSeconds}s after it was told to end"
  wait "$show_pid"
  local status=$?
  show_pid=
  ((status == 0)) || fail "exit status $status, expected 0"
  [[ $(cat "$work/out") == "$kClosingLines" ]] || fail "standard output is not exactly the two closing lines"
  [[ $(wc -l <"$work/out") -eq 2 ]] || fail "standard output has other than two lines"
  echo "ok ($mode): two closing lines, status 0"
}

# run_without_display EXPECTED_STATUS ARGS...: runs the program as a
# user's shell would with no display at all and no driver asked for,
# leaving out and err.
run_without_display() {
  local expected=$1
  shift
  env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy "$@" \
    >"$work/out" 2>"$work/err" &
  show_pid=$!
  wait_for "$kLimitSeconds" show_ended || fail "$*: still running without a display"
  wait "$show_pid"
  local status=$?
  show_pid=
  ((status == expected)) || fail "$*: exit status $status, expected $expected"
}

if [[ $mode == nodisplay ]]; then
  # SDL's own choice, as from a shell, then a driver asked for.
  for driver in '' x11; do
    run_without_display 1 env ${driver:+SDL_VIDEODRIVER=$driver} "$nulvane"
    [[ ! -s $work/out ]] || fail "driver '$driver': wrote to standard output"
    [[ $(wc -l <"$work/err") -eq 1 ]] || fail "driver '$driver': standard error is not one line"
    grep -q '^nulvane: no display' "$work/err" || fail "driver '$driver': standard error does not name the missing display"
    echo "ok (nodisplay, driver '${driver:-none}'): $(cat "$work/err")"
  done
  # SDL's offscreen driver, asked for by name, is taken: the show runs
  # until SIGTERM ends it normally. (Its EGL keeps allocations of Mesa's
  # and SDL's to the end, which leak detection would count; the run is
  # about the driver's choice, not about them.)
  env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$nulvane" >"$work/out" 2>"$work/err" &
  show_pid=$!
  sleep 1
  show_running || fail "offscreen asked for: ended at once ($(cat "$work/err"))"
  kill -TERM "$show_pid"
  expect_normal_end
  exit 0
fi

if [[ $mode == options ]]; then
  # ARGS | STATUS | STREAM | FIRST LINE (a prefix). Without a display, an
  # option that got as far as opening a window would end with status 1.
  while IFS='|' read -r args status stream first; do
    [[ -z $args ]] && continue
    read -ra words <<<"$args"
    [[ $args == none ]] && words=()
    run_without_display "$status" "$nulvane" "${words[@]}"
    line=$(head -n 1 "$work/$stream")
    [[ $line == "$first"* ]] || fail "$args: first line of $stream is '$line', expected '$first...'"
    if ((status == 2)); then
      [[ ! -s $work/out ]] || fail "$args: wrote to standard output"
      [[ $(wc -l <"$work/err") -eq 2 ]] || fail "$args: standard error is not two lines"
      [[ $(sed -n 2p "$work/err") == "Try 'nulvane --help' for more information." ]] ||
        fail "$args: the second line of standard error does not point to --help"
    fi
    echo "ok (options): $args -> $status, $line"
  done <<'TABLE'
--help|0|out|Usage: nulvane [OPTION]...
-h|0|out|Usage: nulvane
--hel|0|out|Usage: nulvane
--version|0|out|nulvane 1.
-V|0|out|nulvane 1.
--bogus|2|err|nulvane: unknown option '--bogus'
-x|2|err|nulvane: unknown option '-x'
--fullscreen=yes|2|err|nulvane: option '--fullscreen' takes no value
--scale|2|err|nulvane: option '--scale' needs a value
--scale 0|2|err|nulvane: --scale wants a whole number from 1 to 8 or 'fill', not '0'
--scale 9|2|err|nulvane: --scale wants a whole number from 1 to 8 or 'fill', not '9'
--scale 2x|2|err|nulvane: --scale wants a whole number from 1 to 8 or 'fill', not '2x'
--scale=fil|2|err|nulvane: --scale wants a whole number from 1 to 8 or 'fill', not 'fil'
extra|2|err|nulvane: unexpected argument 'extra'
--window --no-sound --scale 3|1|err|nulvane: no display
--fullscreen --scale=fill|1|err|nulvane: no display
TABLE
  # NULVANE_SCALE: a value it does not know is named, then ignored.
  run_without_display 1 env NULVANE_SCALE=huge "$nulvane"
  [[ $(head -n 1 "$work/err") == "nulvane: NULVANE_SCALE='huge' is not a whole number"* ]] ||
    fail "NULVANE_SCALE=huge: first line of stderr is '$(head -n 1 "$work/err")'"
  run_without_display 1 env NULVANE_SCALE=fill "$nulvane"
  [[ $(wc -l <"$work/err") -eq 1 ]] || fail "NULVANE_SCALE=fill: more than the display's line"
  echo "ok (options): NULVANE_SCALE"
  # The help lists -h, and an answer that cannot be written is a failure.
  grep -q -- '-h, --help' <("$nulvane" --help) || fail "--help does not list -h"
  if [[ -w /dev/full ]]; then
    for args in --help --version; do
      "$nulvane" $args >/dev/full 2>"$work/err"
      status=$?
      ((status == 1)) || fail "$args >/dev/full: exit status $status, expected 1"
      [[ $(cat "$work/err") == "nulvane: cannot write to standard output: No space left on device" ]] ||
        fail "$args >/dev/full: standard error is '$(cat "$work/err")'"
    done
    echo "ok (options): --help and --version onto /dev/full: status 1, one line"
  fi
  # A reader that has gone is no news: status 1, nothing said.
  { sleep 0.5; "$nulvane" --help 2>"$work/err"; echo $? >"$work/status"; } | true
  [[ $(cat "$work/status") == 1 && ! -s $work/err ]] ||
    fail "--help into a closed pipe: status $(cat "$work/status"), stderr '$(cat "$work/err")'"
  echo "ok (options): --help into a closed pipe: status 1, nothing on standard error"
  exit 0
fi

for tool in Xvfb xdotool import convert; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
if [[ $mode == close && ! -x $close_window ]]; then
  skip "no close-window helper (built only where Xlib is found)"
fi
# Closing by the window manager and fullscreen need one.
if [[ $mode == wmclose || $mode == fullscreen ]]; then
  for tool in openbox wmctrl; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
  done
fi
if [[ $mode == screenshot && ! -x ${NULVANE_CAPTURE:-} ]]; then
  skip "NULVANE_CAPTURE does not name nulvane-capture"
fi

# start_xvfb WxH: a server on a display number of its own choosing, written
# to a descriptor once it accepts clients; DISPLAY names it.
start_xvfb() {
  rm -f "$work/display"
  Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  display_ready() { [[ -s $work/display ]] || ! kill -0 "$xvfb_pid" 2>/dev/null; }
  wait_for "$kLimitSeconds" display_ready || fail "Xvfb did not start"
  kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start"
  export DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
}

if [[ $mode == earlykill ]]; then
  # The server killed while the program is still setting up (connecting,
  # probing GL, opening its window) or just after: whichever it meets, one
  # line of its own on standard error and status 1, never Xlib's message.
  export SDL_AUDIODRIVER=dummy
  for delay in 0.01 0.03 0.05 0.08 0.12 0.2; do
    start_xvfb 1280x1024
    "$nulvane" >"$work/out" 2>"$work/err" &
    show_pid=$!
    sleep "$delay"
    kill -KILL "$xvfb_pid"
    wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=
    wait_for "$kLimitSeconds" show_ended || fail "after ${delay}s: still running without its X server"
    wait "$show_pid"
    status=$?
    show_pid=
    ((status == 1)) || fail "after ${delay}s: exit status $status, expected 1"
    [[ $(wc -l <"$work/err") -eq 1 ]] || fail "after ${delay}s: standard error is not one line"
    grep -q '^nulvane: ' "$work/err" || fail "after ${delay}s: standard error is not the program's"
    [[ ! -s $work/out || $(cat "$work/out") == "$kClosingLines" ]] ||
      fail "after ${delay}s: standard output is neither empty nor the closing lines"
    echo "ok ($mode, after ${delay}s): $(cat "$work/err"), status 1"
  done
  exit 0
fi

screen=1280x1024
[[ $mode == bigscreen ]] && screen=1700x1300
[[ $mode == tinyscreen ]] && screen=300x200
start_xvfb "$screen"

if [[ $mode == wmclose || $mode == fullscreen ]]; then
  openbox --sm-disable >"$work/wm.log" 2>&1 &
  wm_pid=$!
  trap 'kill -TERM "$wm_pid" 2>/dev/null; cleanup' EXIT
  wait_for "$kLimitSeconds" wmctrl -m >/dev/null 2>&1 || fail "openbox did not start"
fi

audio_driver=dummy
[[ $mode == nosound ]] && audio_driver=no-such-device
if [[ $mode == noalsa ]]; then
  [[ -e /dev/snd ]] && skip "this machine has a sound card"
  audio_driver=alsa
fi
export SDL_AUDIODRIVER=$audio_driver
# The picture's scale in the window, for the page check.
page_factor=4
case $mode in
  stdoutclosed) "$nulvane" >&- 2>"$work/err" & ;;
  brokenpipe) "$nulvane" > >(true) 2>"$work/err" & ;;
  screenshot)
    mkdir "$work/pictures"
    XDG_PICTURES_DIR=$work/pictures "$nulvane" >"$work/out" 2>"$work/err" &
    ;;
  scale)
    page_factor=2
    SDL_AUDIODRIVER=no-such-device "$nulvane" --scale 2 --no-sound >"$work/out" 2>"$work/err" &
    ;;
  scaleclamp) "$nulvane" --scale 6 >"$work/out" 2>"$work/err" & ;;
  bigscreen)
    page_factor=5
    "$nulvane" >"$work/out" 2>"$work/err" &
    ;;
  wmclose)
    page_factor=2
    "$nulvane" --scale 2 >"$work/out" 2>"$work/err" &
    ;;
  fullscreen) "$nulvane" --fullscreen >"$work/out" 2>"$work/err" & ;;
  *) "$nulvane" >"$work/out" 2>"$work/err" & ;;
esac
show_pid=$!

window=
find_window() {
  show_running || fail "ended before its window appeared"
  window=$(xdotool search --name "^${kTitle}\$" 2>/dev/null | head -n 1)
  [[ -n $window ]]
}
wait_for "$kLimitSeconds" find_window || fail "no window titled '$kTitle'"

if [[ $mode == early ]]; then
  xdotool windowfocus "$window" key space || fail "xdotool could not send a key"
  expect_normal_end
  echo "ok ($mode)"
  exit 0
fi

if [[ $mode == tinyscreen ]]; then
  # Wholly on the screen, at 4:3 (it was 320x240 at -10,-20 before).
  geometry=$(xdotool getwindowgeometry "$window")
  [[ $geometry =~ Position:\ (-?[0-9]+),(-?[0-9]+).*Geometry:\ ([0-9]+)x([0-9]+) ]] ||
    fail "no geometry for the window: $geometry"
  x=${BASH_REMATCH[1]} y=${BASH_REMATCH[2]} w=${BASH_REMATCH[3]} h=${BASH_REMATCH[4]}
  ((x >= 0 && y >= 0 && x + w <= 300 && y + h <= 200 && w * 3 == h * 4)) ||
    fail "the window is ${w}x${h} at $x,$y on a 300x200 screen"
  xdotool windowfocus "$window" key space || fail "xdotool could not send a key"
  expect_normal_end
  [[ $(cat "$work/err") == "nulvane: the screen is smaller than the picture (320x240); the window opens at ${w}x${h}, with the picture drawn smaller" ]] ||
    fail "standard error is not the one line on the smaller window: $(cat "$work/err")"
  echo "ok ($mode): ${w}x${h} at $x,$y; $(cat "$work/err")"
  exit 0
fi

if [[ $mode == fullscreen ]]; then
  fills_screen() { [[ $(xdotool getwindowgeometry "$window" 2>/dev/null) == *"Geometry: 1280x1024"* ]]; }
  wait_for "$kLimitSeconds" fills_screen || fail "the window does not fill the screen: $(xdotool getwindowgeometry "$window")"
  echo "ok ($mode): the window fills the 1280x1024 screen"
else
  # A page on screen: the 320x240 picture at page_factor times its size
  # fills the window (at 4x that of a 1280x1024 screen); the 32 black
  # columns on each side of the frame are 32 x page_factor black columns,
  # and between them is more than one colour.
  shot=$work/shot.png
  w=$((320 * page_factor)) h=$((240 * page_factor)) margin=$((32 * page_factor))
  page_shown() {
    show_running || fail "ended before showing a page"
    import -window "$window" "$shot" 2>/dev/null || return 1
    [[ $(identify -format '%wx%h' "$shot") == "${w}x${h}" ]] || return 1
    [[ $(convert "$shot" -crop "${margin}x${h}+0+0" +repage -format '%[max]' info:) == 0 ]] || return 1
    [[ $(convert "$shot" -crop "${margin}x${h}+$((w - margin))+0" +repage -format '%[max]' info:) == 0 ]] || return 1
    (($(convert "$shot" -crop "$((w - 2 * margin))x${h}+${margin}+0" +repage -format '%k' info:) > 1))
  }
  wait_for "$kLimitSeconds" page_shown || fail "no page in the window (last screenshot: $(identify "$shot" 2>&1))"
  echo "ok ($mode): window '$kTitle' shows a ${w}x${h} page"
fi

# The host's keys reach the window, not the show: a second later it is
# still running (a keystroke would have ended it at the next page).
host_key() {
  # shellcheck disable=SC2086 # one or more key names
  xdotool windowfocus "$window" key $1 || fail "xdotool could not send $1"
  local end=$((SECONDS + 2))
  while ((SECONDS < end)); do
    show_running || fail "$1 ended the show"
    sleep 0.2
  done
  echo "ok ($mode): $1 left the show running"
}

# The display going away: the closing lines, one line that says so, status 1.
expect_lost_display() {
  wait_for "$kLimitSeconds" show_ended || fail "still running ${kLimitSeconds}s after the display went away"
  wait "$show_pid"
  local status=$?
  show_pid=
  ((status == 1)) || fail "exit status $status, expected 1"
  [[ $(cat "$work/out") == "$kClosingLines" ]] || fail "standard output is not exactly the two closing lines"
  [[ $(wc -l <"$work/err") -eq 1 ]] || fail "standard error is not one line"
  grep -q '^nulvane: the display went away' "$work/err" || fail "standard error does not say the display went away"
  echo "ok ($mode): $(cat "$work/err"), two closing lines, status 1"
}

# The program's own screenshot: a line on stderr naming both files; the
# picture equals the capture's first page (the title, up for seconds),
# the copy is it at the window's scale.
screenshot_taken() {
  local n=$1
  local saved
  saved=$(grep -c '^nulvane: screenshot saved as ' "$work/err")
  ((saved >= n))
}
check_screenshot() {
  local n=$1 picture=$work/pictures/nulvane-000$1.png scaled=$work/pictures/nulvane-000$1-4x.png
  grep -q "^nulvane: screenshot saved as $picture and $scaled\$" "$work/err" ||
    fail "stderr does not name $picture and $scaled"
  [[ $(identify -format '%wx%h %[type]' "$picture") == '320x240 Palette' ]] ||
    fail "$picture is not a 320x240 indexed picture: $(identify "$picture")"
  cmp -s "$picture" "$work/capture/000000.png" ||
    [[ $(compare -metric AE "$picture" "$work/capture/000000.png" null: 2>&1) == 0 ]] ||
    fail "$picture differs from the capture's title"
  [[ $(identify -format '%wx%h' "$scaled") == 1280x960 ]] || fail "$scaled is not 1280x960"
  convert "$picture" -scale 400% "$work/expected-4x.png"
  [[ $(compare -metric AE "$work/expected-4x.png" "$scaled" null: 2>&1) == 0 ]] ||
    fail "$scaled is not the picture with each pixel four times as large"
  echo "ok ($mode): $picture equals the capture's title, $scaled is it at 4x"
}

case $mode in
  key | nosound | noalsa | stdoutclosed | brokenpipe | scale | fullscreen | scaleclamp | bigscreen)
    xdotool windowfocus "$window" key space || fail "xdotool could not send a key"
    ;;
  screenshot)
    # Both at once: the title is up for only two seconds once the
    # plasmas are made.
    host_key "ctrl+F5 Print"
    wait_for "$kLimitSeconds" screenshot_taken 2 || fail "no two screenshot lines on stderr"
    "$NULVANE_CAPTURE" --seed 1 --to 0.05 --frames "$work/capture" --quiet >/dev/null ||
      fail "nulvane-capture failed"
    check_screenshot 1
    check_screenshot 2
    xdotool windowfocus "$window" key space || fail "xdotool could not send a key"
    ;;
  windowclose | windowkill)
    xdotool "$mode" "$window" || fail "xdotool $mode failed"
    expect_lost_display
    exit 0
    ;;
  xstopped)
    # Nothing the program asks of X is answered now; a signal must end it
    # all the same (before, it waited for X to come back). 10 s here tells
    # a bounded wait from none on a loaded machine.
    kill -STOP "$xvfb_pid"
    sleep 0.5
    start_ns=$(date +%s%N)
    kill -TERM "$show_pid"
    if ! wait_for 10 show_ended; then
      kill -CONT "$xvfb_pid"  # for fail's look at the windows
      fail "still running 10 s after SIGTERM with X stopped"
    fi
    took_ms=$((($(date +%s%N) - start_ns) / 1000000))
    wait "$show_pid"
    status=$?
    show_pid=
    kill -CONT "$xvfb_pid"
    ((status == 1)) || fail "exit status $status, expected 1"
    [[ $(cat "$work/err") == "nulvane: the display does not answer; the show ends without it" ]] ||
      fail "standard error is not the one line: $(cat "$work/err")"
    echo "ok ($mode): ended ${took_ms} ms after SIGTERM: $(cat "$work/err"), status 1"
    exit 0
    ;;
  serverkill)
    kill -KILL "$xvfb_pid"
    wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=
    expect_lost_display
    exit 0
    ;;
  wmclose)
    wmctrl -i -c "$window" || fail "wmctrl could not close the window"
    ;;
  sighup)
    kill -HUP "$show_pid"
    ;;
  hostkeys)
    host_key F11
    host_key alt+Return
    host_key F11
    xdotool windowfocus "$window" key Escape || fail "xdotool could not send a key"
    ;;
  close)
    "$close_window" "$window" || fail "could not ask the window to close"
    ;;
  sigterm)
    kill -TERM "$show_pid"
    ;;
  sigint)
    kill -INT "$show_pid"
    ;;
  *)
    fail "unknown case"
    ;;
esac
if [[ $mode == stdoutclosed || $mode == brokenpipe ]]; then
  wait_for "$kLimitSeconds" show_ended || fail "still running ${kLimitSeconds}s after it was told to end"
  wait "$show_pid"
  status=$?
  show_pid=
  ((status == 0)) || fail "exit status $status, expected 0"
  [[ ! -s $work/err ]] || fail "wrote to standard error"
  echo "ok ($mode): status 0, nothing on standard error"
  exit 0
fi
expect_normal_end
if [[ $mode == scale || $mode == bigscreen ]]; then
  [[ ! -s $work/err ]] || fail "wrote to standard error"
fi
if [[ $mode == scaleclamp ]]; then
  [[ $(cat "$work/err") == "nulvane: a 6x window does not fit the screen; it opens at 4x (1280x960)" ]] ||
    fail "standard error is not the one line on the smaller window: $(cat "$work/err")"
  echo "ok ($mode): $(cat "$work/err")"
fi
if [[ $mode == nosound || $mode == noalsa ]]; then
  [[ $(wc -l <"$work/err") -eq 1 ]] || fail "standard error is not one line"
  grep -q '^nulvane: no sound.*silently' "$work/err" || fail "standard error does not say the show runs silently"
  echo "ok ($mode): $(cat "$work/err")"
fi
