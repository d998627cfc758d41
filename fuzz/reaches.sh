#!/bin/sh
# reaches.sh FUZZER SEEDS LIBRARY_PATTERN FUNCTION...: the fuzzer links no
# shared library whose name matches LIBRARY_PATTERN, and running it over
# the seeds covers every FUNCTION (a part of the name libFuzzer prints):
# the library's code is compiled into it with the fuzzer's coverage.
fuzzer=$1 seeds=$2 libraries=$3
shift 3
if readelf -d "$fuzzer" | grep -E "NEEDED.*($libraries)"; then
  echo "FAIL: $fuzzer links the installed library"
  exit 1
fi
covered=$("$fuzzer" -runs=0 -print_coverage=1 "$seeds" 2>&1 | grep '^COVERED_FUNC: ')
for function in "$@"; do
  if ! printf '%s\n' "$covered" | grep -qF "$function"; then
    echo "FAIL: the seeds do not cover $function (or it is not instrumented)"
    exit 1
  fi
  echo "ok: $(printf '%s\n' "$covered" | grep -F "$function" | head -n 1)"
done
