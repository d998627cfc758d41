#!/usr/bin/env bash
# The real program, end to end, in a virtual X server of its own with SDL's
# dummy sound driver:
#
#   e2e.sh CASE NULVANE [CLOSE_WINDOW]
#
# Every case but nodisplay waits for the window by its title and for a page
# in it (read back from a screenshot), then ends the show its own way and
# expects the normal shut-down: exactly the two closing lines, status 0.
#   key       a key press
#   hostkeys  F11 and Alt+Enter first, which must not end it, then a key
#   nosound   a key, with no sound device to be had: one line on stderr
#   early     a key as soon as the window is there, while the title is up
#             and the plasmas are still being made
#   close     the window manager's close message
#   sigterm, sigint
#   nodisplay no X server at all: one line on stderr, status 1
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

if [[ $mode == nodisplay ]]; then
  env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy \
    "$nulvane" >"$work/out" 2>"$work/err" &
  show_pid=$!
  wait_for "$kLimitSeconds" show_ended || fail "did not give up without a display"
  wait "$show_pid"
  status=$?
  show_pid=
  ((status == 1)) || fail "exit status $status, expected 1"
  [[ ! -s $work/out ]] || fail "wrote to standard output"
  [[ $(wc -l <"$work/err") -eq 1 ]] || fail "standard error is not one line"
  grep -q '^nulvane: .*display' "$work/err" || fail "standard error does not name the missing display"
  echo "ok (nodisplay): $(cat "$work/err")"
  exit 0
fi

for tool in Xvfb xdotool import convert; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
if [[ $mode == close && ! -x $close_window ]]; then
  skip "no close-window helper (built only where Xlib is found)"
fi

# A display number of the server's own choosing, written to a descriptor
# once it accepts clients.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
display_ready() { [[ -s $work/display ]] || ! kill -0 "$xvfb_pid" 2>/dev/null; }
wait_for "$kLimitSeconds" display_ready || fail "Xvfb did not start"
kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start"
export DISPLAY=":$(tr -d '[:space:]' <"$work/display")"

audio_driver=dummy
[[ $mode == nosound ]] && audio_driver=no-such-device
SDL_AUDIODRIVER=$audio_driver "$nulvane" >"$work/out" 2>"$work/err" &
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

# A page on screen: the 320x240 picture at four times its size fills the
# window of a 1280x1024 screen; the 32 black columns on each side of the
# frame are 128 black columns, and between them is more than one colour.
shot=$work/shot.png
page_shown() {
  show_running || fail "ended before showing a page"
  import -window "$window" "$shot" 2>/dev/null || return 1
  [[ $(identify -format '%wx%h' "$shot") == 1280x960 ]] || return 1
  [[ $(convert "$shot" -crop 128x960+0+0 +repage -format '%[max]' info:) == 0 ]] || return 1
  [[ $(convert "$shot" -crop 128x960+1152+0 +repage -format '%[max]' info:) == 0 ]] || return 1
  (($(convert "$shot" -crop 1024x960+128+0 +repage -format '%k' info:) > 1))
}
wait_for "$kLimitSeconds" page_shown || fail "no page in the window (last screenshot: $(identify "$shot" 2>&1))"
echo "ok ($mode): window '$kTitle' shows a page"

# The host's keys reach the window, not the show: a second later it is
# still running (a keystroke would have ended it at the next page).
host_key() {
  xdotool windowfocus "$window" key "$1" || fail "xdotool could not send $1"
  local end=$((SECONDS + 2))
  while ((SECONDS < end)); do
    show_running || fail "$1 ended the show"
    sleep 0.2
  done
  echo "ok ($mode): $1 left the show running"
}

case $mode in
  key | nosound)
    xdotool windowfocus "$window" key space || fail "xdotool could not send a key"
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
expect_normal_end
if [[ $mode == nosound ]]; then
  [[ $(wc -l <"$work/err") -eq 1 ]] || fail "standard error is not one line"
  grep -q '^nulvane: no sound.*silently' "$work/err" || fail "standard error does not say the show runs silently"
  echo "ok (nosound): $(cat "$work/err")"
fi
