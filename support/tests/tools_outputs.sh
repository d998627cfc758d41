#!/bin/bash
# The tools' outputs are whole or absent: on a full disk each fails with the
# system's reason and leaves the file that was there as it was; --help and
# --version fail when standard output cannot take them.
#
#   tools_outputs.sh SOURCE_DIR WORK_DIR ART FONT EMBED SOAK SCORE
set -u
SRC=$1 WORK=$2 ART=$3 FONT=$4 EMBED=$5 SOAK=$6 SCORE=$7
rm -rf "$WORK"
mkdir -p "$WORK"
cd "$WORK" || exit 1
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

for tool in "$ART" "$FONT" "$EMBED" "$SOAK" "$SCORE"; do
  name=$(basename "$tool")
  for option in --help --version; do
    "$tool" $option >out 2>/dev/null </dev/null
    status=$?
    [ $status = 0 ] && [ -s out ] || fail "$name $option: status $status"
    "$tool" $option >/dev/full 2>err </dev/null
    status=$?
    [ $status = 1 ] || fail "$name $option >/dev/full: status $status"
    grep -q "^$name: write error: No space left on device$" err || fail "$name $option >/dev/full said: $(cat err)"
  done
done
"$SOAK" --shows 1 >/dev/full 2>err </dev/null
status=$?
[ $status = 1 ] || fail "nulvane-soak --shows 1 >/dev/full: status $status"

# Each output onto a file that was there, with room for 1 KiB: the old file
# stays, the error says why, nothing else is left.
full_case() {  # FILE COMMAND...
  local file=$1
  shift
  rm -rf out && mkdir out && echo old >"out/$file"
  (trap '' XFSZ && ulimit -f 1 && exec "$@") >/dev/null 2>err </dev/null
  status=$?
  [ $status = 1 ] || fail "$(basename "$1") onto a full disk: status $status"
  grep -q "File too large" err || fail "$(basename "$1") onto a full disk said: $(cat err)"
  [ "$(cat "out/$file")" = old ] || fail "$(basename "$1") onto a full disk changed out/$file"
  [ "$(ls -A out)" = "$file" ] || fail "$(basename "$1") onto a full disk left: $(ls -A out | tr '\n' ' ')"
  # With room, the whole file replaces the old one, and nothing else stays.
  "$@" >/dev/null 2>err </dev/null || fail "$(basename "$1") with room: $(cat err)"
  [ "$(cat "out/$file")" != old ] && [ "$(ls -A out)" = "$file" ] ||
    fail "$(basename "$1") with room: $(ls -A out | tr '\n' ' ')"
}
full_case sheet.png "$FONT" sheet "$SRC/assets/font.bin" out/sheet.png
full_case assets.cpp "$EMBED" "$SRC/assets" out/assets.cpp
full_case music.hsc "$SCORE" build "$SRC/assets/music/score.txt" out/music.hsc
full_case roll.png "$SCORE" roll "$SRC/assets/music.hsc" out/roll.png

if [ $failures -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "all tool output checks passed"
