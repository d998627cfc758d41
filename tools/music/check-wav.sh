#!/bin/sh
# Measures a rendered tune and checks it against what the show needs:
#   length 260..268 s, peak below full scale (no clipping), overall RMS
#   within -23..-17 dBFS, no stretch quieter than -60 dBFS longer than 2 s
#   but the one the tune ends in (its last chord fades out and the round
#   runs on in silence past the show's end).
#   check-wav.sh FILE.wav          the tune played once through (render-wav.sh)
#   check-wav.sh --show FILE.wav   the sound of a whole show without a key
#                                  (nulvane-capture --wav): the length is the
#                                  show's, 258..261 s, and the last chord's
#                                  fade is over by its last page: the last
#                                  0.1 s below -60 dBFS
# Prints the figures; exits 1 when a check fails, 2 on a wrong command line.
set -eu
usage="usage: check-wav.sh [--show] FILE.wav"
lo=260 hi=268 show=0
if [ "${1:-}" = --show ]; then
  lo=258 hi=261 show=1
  shift
fi
[ $# -eq 1 ] || { echo "$usage" >&2; exit 2; }
wav=$1
command -v ffmpeg >/dev/null || { echo "check-wav.sh: ffmpeg is not installed" >&2; exit 1; }

length=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$wav")
stats=$(ffmpeg -hide_banner -nostats -i "$wav" -af astats=measure_perchannel=none -f null - 2>&1)
peak=$(echo "$stats" | sed -n 's/.*Peak level dB: *//p' | tail -n 1)
rms=$(echo "$stats" | sed -n 's/.*RMS level dB: *//p' | tail -n 1)
# Quiet stretches as "END DURATION"; the one that ends with the file is the
# tune's ending, not a gap in it.
quiet=$(ffmpeg -hide_banner -nostats -i "$wav" -af silencedetect=noise=-60dB:d=0.25 -f null - 2>&1 |
  sed -n 's/.*silence_end: *\([0-9.]*\) *| *silence_duration: *\([0-9.]*\).*/\1 \2/p')
silence=$(echo "$quiet" | awk -v len="$length" 'NF == 2 && $1 < len - 0.05 { print $2 }' |
  sort -g | tail -n 1)
silence=${silence:-0}
tail_db=$(ffmpeg -hide_banner -nostats -sseof -0.1 -i "$wav" -af astats=measure_perchannel=none \
  -f null - 2>&1 | sed -n 's/.*RMS level dB: *//p' | tail -n 1)

status=0
check() {  # NAME VALUE VERDICT(0/1) RANGE
  if [ "$3" = 1 ]; then mark=ok; else mark=FAIL; status=1; fi
  printf '%-16s %10s   %-4s (%s)\n' "$1" "$2" "$mark" "$4"
}
in_range() { awk -v v="$1" -v lo="$2" -v hi="$3" 'BEGIN { print (v >= lo && v <= hi) ? 1 : 0 }'; }

check "length s" "$length" "$(in_range "$length" "$lo" "$hi")" "$lo..$hi"
check "peak dBFS" "$peak" "$(in_range "$peak" -99 -0.5)" "below -0.5"
check "RMS dBFS" "$rms" "$(in_range "$rms" -23 -17)" "-23..-17"
check "longest quiet s" "$silence" "$(in_range "$silence" 0 2)" "at most 2 below -60 dBFS"
if [ "$show" = 1 ]; then
  check "last 0.1 s dBFS" "$tail_db" "$(in_range "$tail_db" -999 -60)" "the fade over: below -60"
fi
exit $status
