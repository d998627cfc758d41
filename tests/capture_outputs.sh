#!/bin/bash
# nulvane-capture's outputs are complete or absent: stop signals, a killed
# run, a full disk, two runs into one folder, hostile file names, an ffmpeg
# that stalls or writes nothing, closed or failing standard output.
#
#   capture_outputs.sh CAPTURE WORK_DIR
set -u
CAPTURE=$1
WORK=$2
rm -rf "$WORK"
mkdir -p "$WORK"
cd "$WORK" || exit 1
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Files in a folder, hidden ones included, one a line, sorted.
listing() { (cd "$1" && find . -mindepth 1 -maxdepth 1 -printf '%f\n' | sort); }

expect_empty() {  # FOLDER WHAT
  local left
  left=$(listing "$1")
  [ -z "$left" ] || fail "$2: left in $1: $(echo "$left" | head -5 | tr '\n' ' ')"
}

# Waits up to 30 s for a command to succeed.
wait_for() {
  for _ in $(seq 300); do
    if eval "$1"; then return 0; fi
    sleep 0.1
  done
  return 1
}

fresh() { rm -rf "$WORK/$1"; mkdir -p "$WORK/$1"; cd "$WORK/$1" || exit 1; }

# --- Stop signals: status 128 + signal, one line, nothing kept, ffmpeg ended.
for sig in INT TERM HUP; do
  case $sig in INT) want=130 ;; TERM) want=143 ;; HUP) want=129 ;; esac
  fresh "stop-frames-$sig"
  "$CAPTURE" --seed 1 --frames fr --wav a.wav --contact-sheet s.png --quiet >out 2>err </dev/null &
  pid=$!
  wait_for "[ \$(ls fr 2>/dev/null | wc -l) -gt 20 ]" || fail "$sig: no frames appeared"
  kill -$sig $pid
  wait $pid
  status=$?
  [ $status = $want ] || fail "SIG$sig during --frames: status $status, wanted $want"
  [ "$(cat err)" = "nulvane-capture: stopped by SIG$sig; nothing was kept" ] ||
    fail "SIG$sig: stderr was: $(cat err)"
  rm out err
  expect_empty . "SIG$sig during --frames"
done

if command -v ffmpeg >/dev/null; then
  fresh stop-video
  "$CAPTURE" --seed 1 --video v.mp4 --wav v.wav --quiet >/dev/null 2>err </dev/null &
  pid=$!
  wait_for "[ \$(pgrep -P $pid -x ffmpeg | wc -l) = 2 ]" || fail "the two encoders did not start"
  children=$(pgrep -P $pid -x ffmpeg)
  sleep 1
  kill -INT $pid
  wait $pid
  status=$?
  [ $status = 130 ] || fail "SIGINT during --video: status $status"
  rm err
  expect_empty . "SIGINT during --video"
  for child in $children; do
    ! kill -0 $child 2>/dev/null || fail "ffmpeg $child still running after SIGINT"
  done
fi

# --- A killed run's leftovers are told from the next run's own and cleared.
fresh killed
"$CAPTURE" --seed 1 --frames fr --wav a.wav --quiet >/dev/null 2>&1 </dev/null &
pid=$!
wait_for "[ \$(ls fr 2>/dev/null | wc -l) -gt 20 ]" || fail "no frames appeared"
kill -KILL $pid
wait $pid 2>/dev/null
ls -A | grep -q '^\.nulvane-capture-.*\.part$' || fail "SIGKILL left no temporary to clear"
"$CAPTURE" --seed 1 --to 1 --frames fr --wav a.wav --quiet >/dev/null 2>err </dev/null ||
  fail "the run after SIGKILL failed: $(cat err)"
rm err
[ "$(listing .)" = "$(printf 'a.wav\nfr')" ] || fail "after SIGKILL and a rerun: $(listing . | tr '\n' ' ')"
[ "$(ls fr | wc -l)" = 61 ] || fail "after SIGKILL and a rerun: $(ls fr | wc -l) files in fr, wanted 60 frames and frames.jsonl"

# --- A full disk: a small tmpfs where we may mount one, a file size limit
# otherwise. Every output fails with the system's reason and leaves nothing.
fresh full
mkdir disk
if mount -t tmpfs -o size=100k tmpfs disk 2>/dev/null; then
  umount disk
  tmpfs=yes
  reason="No space left on device"
else
  tmpfs=no
  reason="File too large"  # writes past RLIMIT_FSIZE fail with EFBIG
fi
full_case() {  # ROOM_KB FILE ARGS...
  local room=$1 file=$2 limit=""
  shift 2
  if [ $tmpfs = yes ]; then
    mount -t tmpfs -o size=${room}k tmpfs disk
  else
    limit="ulimit -f $room;"
  fi
  (cd disk && trap '' XFSZ && eval "$limit" && exec "$CAPTURE" --seed 1 --quiet "$@") >/dev/null 2>err </dev/null
  status=$?
  [ $status = 1 ] || fail "full disk, $*: status $status"
  grep -q "^nulvane-capture: cannot write $file.*: $reason" err || grep -q "ffmpeg failed" err ||
    fail "full disk, $*: stderr: $(cat err)"
  expect_empty disk "full disk, $*"
  [ $tmpfs = yes ] && umount disk
}
full_case 2048 show.wav --wav show.wav
full_case 2048 fr/ --frames fr
full_case 100 sheet.png --contact-sheet sheet.png
command -v ffmpeg >/dev/null && full_case 2048 v.mp4 --video v.mp4

# --- One capture per folder; a reused folder keeps nothing stale.
fresh one-per-folder
mkdir fr
for n in 000000 000999 001234; do echo stale >fr/$n.png; done
echo stale >fr/frames.jsonl
echo mine >fr/notes.txt
"$CAPTURE" --seed 1 --frames fr --quiet >/dev/null 2>&1 </dev/null &
pid=$!
wait_for "[ -f fr/000010.png ]" || fail "first run wrote no frames"
"$CAPTURE" --seed 2 --to 2 --frames fr --quiet >/dev/null 2>err </dev/null
status=$?
[ $status = 1 ] || fail "a second run into a busy folder: status $status"
grep -q "another capture is writing frames to fr" err || fail "second run said: $(cat err)"
kill -TERM $pid
wait $pid
"$CAPTURE" --seed 1 --to 2 --frames fr --quiet >/dev/null 2>&1 </dev/null
[ "$(ls fr | wc -l)" = 122 ] || fail "a reused folder holds $(ls fr | wc -l) files, wanted 120 frames, frames.jsonl, notes.txt"
[ "$(cat fr/notes.txt)" = mine ] || fail "a file of the user's was touched"
[ "$(head -c 4 fr/000000.png | tail -c 3)" = PNG ] || fail "a stale frame was kept"

# --- File names reach ffmpeg as files: no option, no protocol, no clash.
if command -v ffmpeg >/dev/null; then
  fresh names
  "$CAPTURE" --seed 1 --from 5 --to 6 --quiet --video -x.mp4 >out 2>err </dev/null ||
    fail "--video -x.mp4: $(cat err)"
  "$CAPTURE" --seed 1 --from 5 --to 6 --quiet --video pipe:1.mp4 >>out 2>>err </dev/null ||
    fail "--video pipe:1.mp4: $(cat err)"
  [ "$(wc -c <out)" = 130 ] || fail "standard output got $(wc -c <out) bytes, not the closing lines twice"
  "$CAPTURE" --seed 1 --from 5 --to 6 --quiet --video a.mkv --wav a.mkv.pictures.mkv \
    >/dev/null 2>>err </dev/null || fail "--wav a.mkv.pictures.mkv: $(cat err)"
  for f in ./-x.mp4 pipe:1.mp4 a.mkv; do
    ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "file:$f" 2>/dev/null |
      tr '\n' ' ' | grep -q "video audio" || fail "$f has not its two streams"
  done
  [ "$(head -c 4 a.mkv.pictures.mkv)" = RIFF ] || fail "the WAV named like a temporary was lost"
  rm out err
  [ "$(listing . | tr '\n' ' ')" = "-x.mp4 a.mkv a.mkv.pictures.mkv pipe:1.mp4 " ] ||
    fail "names: $(listing . | tr '\n' ' ')"
fi

# --- An ffmpeg that stalls (SIGINT still stops the run) or writes nothing.
mkdir -p "$WORK/fake/stall" "$WORK/fake/empty" "$WORK/fake/fails"
cat >"$WORK/fake/stall/ffmpeg" <<'EOF'
#!/bin/sh
case "$*" in *-version*) exit 0 ;; esac
exec sleep 600
EOF
cat >"$WORK/fake/empty/ffmpeg" <<'EOF'
#!/bin/sh
case "$*" in *-version*) exit 0 ;; esac
cat >/dev/null
exit 0
EOF
cat >"$WORK/fake/fails/ffmpeg" <<'EOF'
#!/bin/sh
case "$*" in *-version*) exit 0 ;; esac
head -c 1000000 >/dev/null
echo "fake ffmpeg: giving up" >&2
exit 3
EOF
chmod +x "$WORK"/fake/*/ffmpeg
if command -v ffprobe >/dev/null; then
  fresh stalled
  PATH="$WORK/fake/stall:$PATH" "$CAPTURE" --seed 1 --video v.mp4 --quiet >/dev/null 2>err </dev/null &
  pid=$!
  wait_for "pgrep -f 'sleep 600' >/dev/null" || fail "the stalling ffmpeg did not start"
  sleep 1
  kill -INT $pid
  wait_for "! kill -0 $pid 2>/dev/null" || fail "SIGINT did not stop a capture blocked on ffmpeg"
  wait $pid
  status=$?
  [ $status = 130 ] || fail "SIGINT while ffmpeg stalls: status $status"
  rm err
  expect_empty . "a stalled ffmpeg"
  ! pgrep -f 'sleep 600' >/dev/null || fail "the stalled ffmpeg was left running"

  for kind in empty fails; do
    fresh "ffmpeg-$kind"
    PATH="$WORK/fake/$kind:$PATH" "$CAPTURE" --seed 1 --from 5 --to 7 --video v.mp4 --quiet \
      >/dev/null 2>err </dev/null
    status=$?
    [ $status = 1 ] || fail "an ffmpeg that $kind: status $status"
    case $kind in
      empty) grep -q "ffmpeg wrote nothing into v.mp4" err || fail "$kind: $(cat err)" ;;
      fails) grep -q "ffmpeg failed (status 3) making the pictures of v.mp4" err ||
               grep -q "ffmpeg stopped reading" err || fail "$kind: $(cat err)" ;;
    esac
    rm err
    expect_empty . "an ffmpeg that $kind"
  done
fi

# --- Standard output closed, full, or a pipe nobody reads.
fresh stdout
"$CAPTURE" --seed 1 --to 2 --quiet --wav a.wav --frames fr >&- 2>err </dev/null
status=$?
[ $status = 0 ] || fail "stdout closed: status $status ($(cat err))"
grep -aq "Vessick" a.wav fr/frames.jsonl && fail "the closing lines went into an output"
[ "$(stat -c %s a.wav)" = $((44 + 2 * 48000 * 4)) ] || fail "stdout closed: a.wav is $(stat -c %s a.wav) bytes"
"$CAPTURE" --seed 1 --to 2 --quiet --wav b.wav >/dev/full 2>err </dev/null
status=$?
[ $status = 0 ] || fail "stdout on /dev/full: status $status"
[ ! -s err ] || fail "stdout on /dev/full: $(cat err)"
cmp -s a.wav b.wav || fail "stdout on /dev/full changed the WAV"
"$CAPTURE" --seed 1 --to 2 --quiet --wav c.wav 2>err </dev/null | true
status=${PIPESTATUS[0]}
[ $status = 0 ] || fail "stdout a pipe nobody reads: status $status"
cmp -s a.wav c.wav || fail "a closed pipe changed the WAV"

if [ $failures -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "all capture output checks passed"
