#!/bin/bash
# The tools' inputs: a FIFO with no writer, or with one that never writes,
# fails in a few seconds with one line instead of blocking for ever; a FIFO
# that is written to is read like a file; and the messages about what is
# read name the file and say the whole reason.
#
#   tools_inputs.sh SOURCE_DIR WORK_DIR ART FONT EMBED SCORE
set -u
SRC=$1 WORK=$2 ART=$3 FONT=$4 EMBED=$5 SCORE=$6
rm -rf "$WORK"
mkdir -p "$WORK"
cd "$WORK" || exit 1
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
helpers=()
cleanup() { for pid in "${helpers[@]}"; do kill "$pid" 2>/dev/null; done; }
trap cleanup EXIT

# The assets with font.bin a FIFO, for nulvane-embed.
cp -r "$SRC/assets" assets
rm assets/font.bin

# Each case: a name, then the command with @ where the FIFO goes.
cases=(
  "art-render|$ART render @ out.png"
  "font-convert|$FONT convert @ out.bin"
  "font-sheet|$FONT sheet @ out.png"
  "font-check|$FONT check @"
  "score-build|$SCORE build @ out.hsc"
  "score-roll|$SCORE roll @ out.png"
  "embed|$EMBED assets out.cpp"
)
# Every case twice, all at once (each waits the tools' few seconds): the
# FIFO with no writer, and with a writer that holds it open and sends
# nothing.
pids=()
for c in "${cases[@]}"; do
  name=${c%%|*} command=${c#*|}
  for kind in nowriter silent; do
    dir=$name-$kind
    mkdir "$dir"
    if [ "$name" = embed ]; then
      cp -r assets "$dir/assets" && mkfifo "$dir/assets/font.bin"
      fifo=$dir/assets/font.bin
    else
      mkfifo "$dir/in"
      fifo=$dir/in
    fi
    if [ $kind = silent ]; then
      (exec sleep 60 >"$fifo") &
      helpers+=($!)
    fi
    (
      cd "$dir" || exit 1
      # The tools' own limit is 5 s; 30 s here tells a bound wait from none.
      timeout -k 5 30 ${command//@/in} >out 2>err </dev/null
      echo $? >status
    ) &
    pids+=($!)
  done
done
for pid in "${pids[@]}"; do wait "$pid"; done
for c in "${cases[@]}"; do
  name=${c%%|*}
  for kind in nowriter silent; do
    dir=$name-$kind
    status=$(cat "$dir/status")
    if [ "$status" = 124 ] || [ "$status" = 137 ]; then
      fail "$name on a FIFO ($kind) was still waiting after 30 s"
      continue
    fi
    [ "$status" = 1 ] || fail "$name on a FIFO ($kind): status $status"
    [ "$(wc -l <"$dir/err")" = 1 ] && grep -q 'nothing came in 5 s (a pipe or device that nobody writes to?)$' "$dir/err" ||
      fail "$name on a FIFO ($kind) said: $(cat "$dir/err")"
    ! compgen -G "$dir/out.*" >/dev/null || fail "$name on a FIFO ($kind) left an output: $(ls "$dir")"
  done
done

# A FIFO that is written to (a shell's <(...)) is read whole.
mkfifo font.fifo
(exec cat "$SRC/assets/font.bin" >font.fifo) &
helpers+=($!)
timeout -k 5 30 "$FONT" sheet font.fifo sheet.png >out 2>err </dev/null || fail "font sheet from a written FIFO: $(cat err)"
[ -s sheet.png ] || fail "font sheet from a written FIFO wrote no sheet"

# The messages: the reason for a file that cannot be opened, the file a bad
# module is in, and a score line with a NUL byte shown whole.
printf 'a\0b\n' >nul.txt
printf 'x' >one.hsc
messages=(
  "1|nope: cannot open (No such file or directory)|$FONT check nope"
  "1|nope: cannot open (No such file or directory)|$FONT sheet nope out.png"
  "1|nope: cannot open (No such file or directory)|$FONT convert nope out.bin"
  "1|nulvane-score: one.hsc: module of 1 bytes: not 1587 bytes plus whole patterns|$SCORE roll one.hsc out.png"
  "1|nulvane-score: nul.txt:1: unknown keyword 'a\\0b'|$SCORE build nul.txt out.hsc"
)
for m in "${messages[@]}"; do
  want_status=${m%%|*} rest=${m#*|}
  want=${rest%%|*} command=${rest#*|}
  timeout -k 5 30 $command >out 2>err </dev/null
  status=$?
  [ "$status" = "$want_status" ] && [ "$(cat err)" = "$want" ] ||
    fail "$command: status $status, said '$(cat err)', wanted $want_status and '$want'"
done

if [ $failures -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "all tool input checks passed"
