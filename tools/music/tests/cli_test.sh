#!/bin/sh
# The score tool's command line: counts are whole decimal numbers in range,
# a bad one is named with status 2 and writes nothing.
#   cli_test.sh NULVANE-SCORE MODULE.hsc
set -u
tool=$1 module=$2
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
failed=0

# expect STATUS MESSAGE-FRAGMENT ARGS...
expect() {
  want=$1 fragment=$2
  shift 2
  "$tool" "$@" >"$dir/out" 2>"$dir/err" </dev/null
  got=$?
  first=$(head -n 1 "$dir/err")
  if [ "$got" != "$want" ] || { [ -n "$fragment" ] && ! grep -qF -- "$fragment" "$dir/err"; }; then
    echo "FAIL: nulvane-score $*: status $got (want $want), said: $first"
    failed=1
  fi
}

for bad in 3abc 1e3 0 9 -1 +3 0x2 "" " 2"; do
  rm -f "$dir/roll.png"
  expect 2 "PIXELS_PER_TICK must be a whole number 1..8, not '$bad'" roll "$module" "$dir/roll.png" "$bad"
  [ -e "$dir/roll.png" ] && { echo "FAIL: roll with '$bad' wrote a picture"; failed=1; }
done
expect 2 "9999999999999999...'" roll "$module" "$dir/roll.png" 999999999999999999999999
expect 0 "" roll "$module" "$dir/roll.png" 2
expect 2 "usage: nulvane-score" roll "$module"
expect 2 "usage: nulvane-score" bogus
# Inputs past any score or module are refused, not read until memory runs out.
expect 1 "too large for a score or module" build /dev/zero "$dir/out.hsc"
expect 1 "too large for a score or module" roll /dev/zero "$dir/roll.png"
expect 1 "cannot open" build "$dir/missing.txt" "$dir/out.hsc"
expect 1 "cannot read" build "$dir" "$dir/out.hsc"
exit $failed
