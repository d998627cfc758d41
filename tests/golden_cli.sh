#!/bin/bash
# nulvane-golden as tests/README.md tells people to run it: its status says
# whether the shows match the record, so a script can rely on it.
#
#   golden_cli.sh NULVANE_GOLDEN RECORD WORK_DIR
set -u
GOLDEN=$1
RECORD=$2
WORK=$3
RUN=seed7-1000fps-to-20s  # the quickest run that keeps a record of its own
rm -rf "$WORK"
mkdir -p "$WORK"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

"$GOLDEN" --help >"$WORK/out" 2>"$WORK/err"
status=$?
[ "$status" -eq 0 ] && grep -q '^usage: nulvane-golden' "$WORK/out" && [ ! -s "$WORK/err" ] ||
  fail "--help: status $status, usage not on standard output"
for bad in "" --bogus "--write"; do
  "$GOLDEN" $bad >/dev/null 2>"$WORK/err"
  status=$?
  [ "$status" -eq 2 ] && grep -q usage "$WORK/err" || fail "'$bad': status $status, want 2 and the usage"
done
"$GOLDEN" "$RECORD" no-such-run >/dev/null 2>"$WORK/err"
status=$?
[ "$status" -eq 2 ] && grep -q "no-such-run" "$WORK/err" || fail "an unknown run: status $status"

# A show that matches its record: status 0.
"$GOLDEN" "$RECORD" "$RUN" >"$WORK/out" 2>&1
status=$?
[ "$status" -eq 0 ] && grep -qx "$RUN: as recorded" "$WORK/out" ||
  fail "matching: status $status: $(cat "$WORK/out")"

# The same record with one stretch's hash changed: status 1, the stretch named.
awk -v run="$RUN" '
  $1 == "run" { inside = ($2 == run) }
  inside && $1 == "hold" && !done { $5 = "0000000000000000"; done = 1 }
  { print }' "$RECORD" >"$WORK/altered.txt"
cmp -s "$RECORD" "$WORK/altered.txt" && fail "the altered record is the record"
"$GOLDEN" "$WORK/altered.txt" "$RUN" >"$WORK/out" 2>&1
status=$?
[ "$status" -eq 1 ] && grep -q "^$RUN: the frames of the hold of scene 0" "$WORK/out" ||
  fail "altered: status $status: $(cat "$WORK/out")"

# A record that is not one: status 1, said on standard error.
echo "not a record" >"$WORK/garbage.txt"
"$GOLDEN" "$WORK/garbage.txt" "$RUN" >/dev/null 2>"$WORK/err"
status=$?
[ "$status" -eq 1 ] && grep -q "garbage.txt" "$WORK/err" || fail "garbage: status $status"

[ "$failures" -eq 0 ] && echo "golden_cli: all passed"
exit $((failures > 0))
