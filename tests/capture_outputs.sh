#!/bin/bash
# nulvane-capture's outputs are complete or absent: stop signals, a killed
# run, a full disk, two runs into one folder, hostile file names, an ffmpeg
# that stalls, fails or writes nothing, closed or failing standard output,
# modes and owners of replaced files, obstacles in the frames' folder.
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

# PNGs a run has made for a frames folder so far (they stay in its new set's
# temporary folder beside it until the run ends).
made() { find "$(dirname "$1")" -path '*/.nulvane-capture-*.part/*.png' 2>/dev/null | wc -l; }

fresh() { rm -rf "$WORK/$1"; mkdir -p "$WORK/$1"; cd "$WORK/$1" || exit 1; }

# --- Stop signals: status 128 + signal, one line, nothing kept, ffmpeg ended.
for sig in INT TERM HUP; do
  case $sig in INT) want=130 ;; TERM) want=143 ;; HUP) want=129 ;; esac
  fresh "stop-frames-$sig"
  "$CAPTURE" --seed 1 --frames fr --wav a.wav --contact-sheet s.png --quiet >out 2>err </dev/null &
  pid=$!
  wait_for "[ \$(made fr) -gt 20 ]" || fail "$sig: no frames appeared"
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
wait_for "[ \$(made fr) -gt 20 ]" || fail "no frames appeared"
kill -KILL $pid
wait $pid 2>/dev/null
ls -A | grep -q '^\.nulvane-capture-.*\.part$' || fail "SIGKILL left no temporary to clear"
# Partial frames stay in the temporary folder, never under their names.
[ "$(ls -A fr | grep -v '^\.nulvane-capture-......\.part$')" = "" ] ||
  fail "SIGKILL left frames under their final names: $(ls fr | head -3 | tr '\n' ' ')"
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
  # ffmpeg's own failure comes with its reason.
  grep -q "^nulvane-capture: cannot write $file.*: $reason" err ||
    grep -q "^nulvane-capture: ffmpeg failed (status [0-9]*) making .* of $file: .*$reason" err ||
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
echo mine >notes.txt
"$CAPTURE" --seed 1 --frames fr --quiet >/dev/null 2>&1 </dev/null &
pid=$!
wait_for "[ \$(made fr) -gt 10 ]" || fail "first run wrote no frames"
"$CAPTURE" --seed 2 --to 2 --frames fr --quiet >/dev/null 2>err </dev/null
status=$?
[ $status = 1 ] || fail "a second run into a busy folder: status $status"
grep -q "another capture is writing frames to fr" err || fail "second run said: $(cat err)"
kill -TERM $pid
wait $pid
"$CAPTURE" --seed 1 --to 2 --frames fr --quiet >/dev/null 2>&1 </dev/null
[ "$(ls -A fr | wc -l)" = 121 ] || fail "a reused folder holds $(ls -A fr | wc -l) files, wanted 120 frames and frames.jsonl"
[ "$(cat notes.txt)" = mine ] || fail "a file of the user's was touched"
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
      fails) grep -q "ffmpeg failed (status 3) making the pictures of v.mp4: fake ffmpeg: giving up$" err ||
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

# --- A failed or stopped run leaves every file that was there as it was.
fresh keep-old
"$CAPTURE" --seed 1 --to 2 --quiet --frames fr >/dev/null 2>&1 </dev/null
(cd fr && md5sum * | sort) >old-set
echo old >old.wav
mkdir adir
# A folder, a name too long and a link to nothing are refused before the show.
long=$(printf 'x%.0s' $(seq 300)).png
for bad in "adir:Is a directory" "$long:File name too long" "dangling.png:a symbolic link to nothing"; do
  name=${bad%%:*}
  ln -sf nowhere dangling.png
  "$CAPTURE" --seed 7 --quiet --to 5 --wav old.wav --frames fr --contact-sheet "$name" >out 2>err </dev/null
  status=$?
  [ $status = 1 ] || fail "--contact-sheet ${name:0:20}: status $status"
  grep -q "^nulvane-capture: cannot write .*: ${bad#*:}$" err || fail "--contact-sheet ${name:0:20}: $(cat err)"
  [ ! -s out ] || fail "--contact-sheet ${name:0:20}: the show ran before the check"
done
rm dangling.png
# A rename that fails at the end (the sheet's name became a folder while the
# show ran) puts back the WAV renamed before it.
"$CAPTURE" --seed 7 --quiet --fps 200 --wav old.wav --contact-sheet late.png >/dev/null 2>err </dev/null &
pid=$!
wait_for "ls -A | grep -q '^\.nulvane-capture-'" || fail "no temporaries appeared"
mkdir late.png
wait $pid
status=$?
[ $status = 1 ] || fail "a failing commit: status $status"
grep -q "cannot write late.png: Is a directory" err || fail "a failing commit said: $(cat err)"
[ "$(cat old.wav)" = old ] || fail "a failing commit lost the old WAV"
rmdir late.png
# A stop in the middle keeps the old set of frames whole.
"$CAPTURE" --seed 3 --quiet --frames fr --wav old.wav >/dev/null 2>&1 </dev/null &
pid=$!
wait_for "[ \$(made fr) -gt 150 ]" || fail "no new frames appeared"
kill -INT $pid
wait $pid
[ "$(cd fr && md5sum * | sort)" = "$(cat old-set)" ] || fail "SIGINT changed the old frames"
[ "$(cat old.wav)" = old ] || fail "SIGINT changed the old WAV"
rm out err old-set
[ "$(listing . | tr '\n' ' ')" = "adir fr old.wav " ] || fail "left: $(listing . | tr '\n' ' ')"

# --- A replaced file keeps its mode and, where we may give it, its owner; a
# file the user could not write is refused before the show, as it was.
fresh modes
echo old >private.wav
chmod 0600 private.wav
echo old >theirs.png
chmod 0640 theirs.png
owner=$(id -u):$(id -g)
[ "$(id -u)" = 0 ] && chown 65534:65534 theirs.png && owner=65534:65534
"$CAPTURE" --seed 1 --to 1 --quiet --wav private.wav --contact-sheet theirs.png >/dev/null 2>err </dev/null ||
  fail "replacing private.wav and theirs.png: $(cat err)"
[ "$(head -c 4 private.wav)" = RIFF ] || fail "private.wav was not replaced"
[ "$(stat -c %a private.wav)" = 600 ] || fail "a 0600 file became $(stat -c %a private.wav)"
[ "$(stat -c %a:%u:%g theirs.png)" = "640:$owner" ] || fail "theirs.png became $(stat -c %a:%u:%g theirs.png)"
echo old >ro.wav
chmod 0444 ro.wav
"$CAPTURE" --seed 1 --to 1 --wav ro.wav >out 2>err </dev/null
status=$?
[ $status = 1 ] || fail "a 0444 file: status $status"
[ "$(cat err)" = "nulvane-capture: cannot write ro.wav: the file is read-only" ] || fail "a 0444 file: $(cat err)"
[ ! -s out ] || fail "a 0444 file: the show ran before the check"
[ "$(cat ro.wav)" = old ] && [ "$(stat -c %a ro.wav)" = 444 ] || fail "the 0444 file was changed"
rm -f out err

# --- Outputs that are not regular files: written into, never replaced.
fresh special
"$CAPTURE" --seed 1 --to 2 --quiet --wav ref.wav >/dev/null 2>&1 </dev/null
mkfifo fifo.wav
timeout -k 5 60 cat fifo.wav >from-fifo.wav &
reader=$!
timeout -k 5 30 "$CAPTURE" --seed 1 --to 2 --quiet --wav fifo.wav >/dev/null 2>err </dev/null ||
  fail "--wav onto a FIFO: $(cat err)"
wait $reader
[ -p fifo.wav ] || fail "the FIFO was replaced"
cmp -s ref.wav from-fifo.wav || fail "the FIFO's reader got another WAV"
echo old >real.wav
ln -s real.wav link.wav
"$CAPTURE" --seed 1 --to 2 --quiet --wav link.wav >/dev/null 2>err </dev/null || fail "--wav onto a link: $(cat err)"
[ -L link.wav ] || fail "the symbolic link was replaced"
cmp -s ref.wav real.wav || fail "the link's target is not the WAV"
"$CAPTURE" --seed 1 --to 2 --quiet --wav /dev/fd/1 2>err </dev/null | cmp -s ref.wav - ||
  fail "--wav /dev/fd/1 is not the WAV alone: $(cat err)"
if mknod null c 1 3 2>/dev/null; then
  "$CAPTURE" --seed 1 --to 2 --quiet --wav null --contact-sheet null.png >/dev/null 2>err </dev/null ||
    fail "--wav onto a character device: $(cat err)"
  [ -c null ] || fail "the character device was replaced"
  rm null
fi
rm -f null.png err ref.wav from-fifo.wav real.wav link.wav fifo.wav
expect_empty . "outputs into special files"

# --- Sweeping leftovers: no FIFO holds a run up, no name a capture never
# writes is deleted.
fresh sweep
mkdir fr
mkfifo .nulvane-capture-abcdef.part
timeout -k 5 30 "$CAPTURE" --seed 1 --to 1 --quiet --wav a.wav --frames fr >/dev/null 2>err </dev/null ||
  fail "a FIFO named like a temporary: status $? ($(cat err))"
[ -p .nulvane-capture-abcdef.part ] || fail "a FIFO was removed"
[ "$(ls -A fr | wc -l)" = 61 ] || fail "fr holds $(ls -A fr | wc -l) files, wanted 60 frames and frames.jsonl"
# A dead run's temporary is cleared from the folder of any output, even one
# written alone there.
for output in "--wav a.wav" "--pages-jsonl pages.jsonl" "--contact-sheet sheet.png"; do
  read -r option name <<<"$output"
  rm -rf out && mkdir out && echo dead >out/.nulvane-capture-mnopqr.part
  timeout -k 5 30 "$CAPTURE" --seed 1 --to 1 --quiet "$option" "out/$name" >/dev/null 2>err </dev/null ||
    fail "$option beside a dead run's temporary: status $? ($(cat err))"
  [ "$(listing out)" = "$name" ] || fail "$option left a dead run's temporary: $(listing out | tr '\n' ' ')"
done
rm -rf out err

# --- The frames' folder is replaced whole: anything in it that is not a
# frame (a file of the user's, a folder named like a frame, a FIFO) is
# refused before the show, and left as it was.
fresh obstacles
for obstacle in "notes.txt:file" "20231224120000.png:file" "000000.png:folder" \
                ".nulvane-capture-ghijkl.part:fifo" "frames.jsonl:folder"; do
  name=${obstacle%%:*}
  rm -rf fr && mkdir fr
  case ${obstacle#*:} in
    file) echo mine >"fr/$name" ;;
    folder) mkdir "fr/$name" ;;
    fifo) mkfifo "fr/$name" ;;
  esac
  timeout -k 5 30 "$CAPTURE" --seed 1 --quiet --frames fr >out 2>err </dev/null
  status=$?
  [ $status = 1 ] || fail "$name in the frames' folder: status $status"
  [ "$(cat err)" = "nulvane-capture: cannot write frames to fr: it holds $name, which is not a frame, and the frames' folder is replaced whole" ] ||
    fail "$name in the frames' folder: $(cat err)"
  [ ! -s out ] || fail "$name in the frames' folder: the show ran before the check"
  [ "$(ls -A fr)" = "$name" ] || fail "$name in the frames' folder: fr holds $(ls -A fr | head -5 | tr '\n' ' ')"
done
rm -rf fr out err
# Outputs inside the frames' folder would go with the old set.
"$CAPTURE" --seed 1 --to 1 --quiet --frames new --wav new/a.wav >/dev/null 2>err </dev/null
[ $? = 2 ] && grep -q "^nulvane-capture: --wav 'new/a.wav' is in the frames' folder, which is replaced whole$" err ||
  fail "--frames new --wav new/a.wav: $(cat err)"
# A run that fails or is stopped removes the folders it made for its frames.
mkdir adir
"$CAPTURE" --seed 1 --quiet --frames new/sub --contact-sheet adir >/dev/null 2>err </dev/null
[ $? = 1 ] || fail "--frames new/sub with a bad sheet: not refused ($(cat err))"
rmdir adir
"$CAPTURE" --seed 1 --quiet --frames new/sub >/dev/null 2>&1 </dev/null &
pid=$!
wait_for "[ \$(made .) -gt 20 ]" || fail "--frames new/sub wrote no frames"
kill -INT $pid
wait $pid
[ $? = 130 ] || fail "--frames new/sub stopped: status"
rm -f err
expect_empty . "a failed and a stopped --frames new/sub"
# A path's control characters reach the terminal as escapes.
"$CAPTURE" --seed 1 --quiet --wav "$(printf 'no\033[31m\ndir/a.wav')" >/dev/null 2>err </dev/null
[ "$(cat err)" = "nulvane-capture: cannot write 'no\\x1b[31m\\ndir/a.wav': No such file or directory" ] ||
  fail "a path with control characters: $(cat -v err)"

if [ $failures -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "all capture output checks passed"
