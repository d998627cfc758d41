#!/usr/bin/env bash
# ./run's standard output is the program's alone:
#
#   run_script.sh RUN NULVANE
#
# RUN is copied into a scratch tree whose install script and cmake print
# what the real ones print on standard output (apt's and the build's
# progress), with NULVANE as the program it builds. `run --version` must
# give the version as its first line, the progress on standard error.
# Without a display, `run` and `run dos` say so and where to go instead
# (`run dos` before building anything); `run dos` keeps DOSBox's own
# start-up lines out of the terminal unless DOSBox fails, and fails where
# the display named does not answer.
set -u
run=${1:?path to run}
nulvane=$(realpath "${2:?path to nulvane}")
work=$(mktemp -d "${TMPDIR:-/tmp}/nulvane-run.XXXXXX") || { echo "FAIL (run): no scratch folder"; exit 1; }
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL (run): $*"
  for f in out err; do [[ -s $work/$f ]] && { echo "--- $f"; cat "$work/$f"; }; done
  exit 1
}

tree=$work/tree
mkdir -p "$tree/scripts" "$tree/build/host/desktop" "$work/bin"
cp "$run" "$tree/run"
ln -s "$nulvane" "$tree/build/host/desktop/nulvane"
printf '#!/bin/sh\necho "Reading package lists..."\n' >"$tree/scripts/install-deps.sh"
printf '#!/bin/sh\necho "[ 50%%] Building CXX object host/desktop/main.cpp.o ($*)"\n' >"$work/bin/cmake"
chmod +x "$tree/scripts/install-deps.sh" "$work/bin/cmake"

PATH=$work/bin:$PATH SDL_AUDIODRIVER=dummy "$tree/run" --version >"$work/out" 2>"$work/err" </dev/null ||
  fail "run --version failed"
[[ $(head -n 1 "$work/out") == "nulvane "[0-9]* ]] || fail "the first line of standard output is not the version"
[[ $(wc -l <"$work/out") -eq 1 ]] || fail "standard output has more than the version"
grep -q 'Reading package lists' "$work/err" || fail "the install script's output is not on standard error"
grep -q 'Building CXX object' "$work/err" || fail "the build's progress is not on standard error"
echo "ok (run): $(cat "$work/out") alone on standard output, the progress on standard error"

# No display: the program's line, then this tree's ways forward; status 1.
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER PATH=$work/bin:$PATH SDL_AUDIODRIVER=dummy \
  "$tree/run" >"$work/out" 2>"$work/err" </dev/null
status=$?
((status == 1)) || fail "run without a display: status $status"
grep -q '^nulvane: no display to show the intro on .*; nulvane-capture writes the show to pictures and sound files instead$' "$work/err" ||
  fail "run without a display: the program's line does not point to nulvane-capture"
[[ $(tail -n 1 "$work/err") == "run: ./run web plays it in a browser, and build/nulvane-capture writes it to pictures and sound files (build/nulvane-capture --help)" ]] ||
  fail "run without a display: the last line does not point to ./run web"
echo "ok (run): without a display, status 1: $(tail -n 1 "$work/err")"

# run dos: a stand-in DOSBox that prints what the real one prints at
# start and writes the program's output file, or fails.
mkdir -p "$tree/build-dos"
printf '#!/bin/sh
echo "build-dos: built"
' >"$tree/scripts/build-dos.sh"
cat >"$work/bin/dosbox" <<'EOF2'
#!/bin/sh
echo "ALSA lib seq_hw.c:466:(snd_seq_hw_open) open /dev/snd/seq failed: No such file or directory"
echo "MIDI:Opened device:none" >&2
if [ -n "${FAKE_DOSBOX_FAIL:-}" ]; then echo "Exit to error: cannot open the window" >&2; exit 3; fi
# As the real one (SDL 1.2) with an X display that does not answer: held to
# X11 it says so and exits 0, as it does after any error of its own;
# otherwise SDL falls back to a text-terminal driver and the show plays
# unseen to its end.
if [ "$DISPLAY" = :gone ]; then
  if [ "${SDL_VIDEODRIVER:-}" = x11 ]; then echo "Exit to error: Can't init SDL No available video device"; exit 0; fi
  printf '\033[?1049h\033[?1049l'
fi
printf 'Nulvane in the Real Mode intro by Quarrymoth\r\nCode by Vessick '"'"'96\r\n' >build-dos/NULVANE.OUT
EOF2
chmod +x "$tree/scripts/build-dos.sh" "$work/bin/dosbox"
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER PATH=$work/bin:$PATH "$tree/run" dos \
  >"$work/out" 2>"$work/err" </dev/null
status=$?
((status == 1)) || fail "run dos without a display: status $status"
[[ $(wc -l <"$work/err") -eq 1 ]] && grep -q "^run: no display to show DOSBox's window on .*; ./run web plays it in a browser" "$work/err" ||
  fail "run dos without a display: not the one line naming the missing display and ./run web"
[[ ! -s $work/out ]] || fail "run dos without a display wrote to standard output"
echo "ok (run dos): without a display, status 1 before building: $(cat "$work/err")"
DISPLAY=:nowhere PATH=$work/bin:$PATH "$tree/run" dos >"$work/out" 2>"$work/err" </dev/null
status=$?
((status == 0)) || fail "run dos: status $status"
[[ $(cat "$work/out") == $'Nulvane in the Real Mode intro by Quarrymoth\nCode by Vessick \'96' ]] ||
  fail "run dos: standard output is not the program's two lines"
! grep -qE 'ALSA|MIDI' "$work/err" || fail "run dos: DOSBox's start-up lines reached the terminal"
DISPLAY=:nowhere FAKE_DOSBOX_FAIL=1 PATH=$work/bin:$PATH "$tree/run" dos >"$work/out" 2>"$work/err" </dev/null
status=$?
((status == 1)) || fail "run dos with DOSBox failing: status $status"
grep -q 'Exit to error: cannot open the window' "$work/err" && grep -q '^run: DOSBox failed (status 3)' "$work/err" ||
  fail "run dos with DOSBox failing: its messages are not shown"
echo "ok (run dos): DOSBox's start-up lines only when it fails"
# A display named that does not answer: DOSBox's error, not a show unseen.
DISPLAY=:gone PATH=$work/bin:$PATH "$tree/run" dos >"$work/out" 2>"$work/err" </dev/null
status=$?
((status == 1)) || fail "run dos with a display that does not answer: status $status"
[[ ! -s $work/out ]] || fail "run dos with a display that does not answer wrote to standard output"
grep -q "^Exit to error: Can't init SDL" "$work/err" && grep -q '^run: DOSBox failed' "$work/err" ||
  fail "run dos with a display that does not answer: DOSBox's error is not shown"
echo "ok (run dos): a display that does not answer fails with DOSBox's error"
