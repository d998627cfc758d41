#!/usr/bin/env bash
# ./run's standard output is the program's alone:
#
#   run_script.sh RUN NULVANE
#
# RUN is copied into a scratch tree whose install script and cmake print
# what the real ones print on standard output (apt's and the build's
# progress), with NULVANE as the program it builds. `run --version` must
# give the version as its first line, the progress on standard error.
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
