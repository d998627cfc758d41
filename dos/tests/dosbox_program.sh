#!/usr/bin/env bash
# NULVANE.EXE in DOSBox on its own clock:
#   - the music sounds: DOSBox's recording of its sound output during the
#     show (Ctrl+F6) is not silent;
#   - a key ends the show: standard output, redirected to a file, holds
#     exactly the two closing lines, and the status is 0;
#   - the memory it needs: with HOLD.COM leaving what MEM would call 445 KB
#     the test build plays the whole show with one plasma, DOS's memory
#     chain whole at the end; with 499 KB (and what its image takes beyond
#     the program's) the bench build makes two;
#   - the clock never falls back (NVBENCH.EXE counts the readings below the
#     one before, and those before an object's start);
#   - on an EGA (DOSBox's machine=ega): "needs a VGA" and status 3, at once;
#   - with too little memory (HOLD.COM takes some from DOS and runs the
#     program with the rest): before the frames are all allocated, and once
#     the show is in graphics mode with its music, the run-time error report
#     alone and status 203.
# The key goes through Xvfb and xdotool, on a display of this test's own.
#   dosbox_program.sh DOS_BUILD_DIR
set -euo pipefail
exe=$(realpath "$1/NULVANE.EXE")
hold=$(realpath "$1/HOLD.COM")
bench=$(realpath "$1/NVBENCH.EXE")
nvtest=$(realpath "$1/NVTEST.EXE")
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -n "${KEEP:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "dosbox_program: $*" >&2; exit 1; }

# A batch file runs the program and records its ERRORLEVEL.
prepare() {  # folder command [sound]
  mkdir -p "$1/capture"
  cp "$exe" "$hold" "$bench" "$nvtest" "$1/"
  cat > "$1/RUN.BAT" <<BAT
@echo off
$2 > OUT.TXT
if errorlevel 204 goto other
if errorlevel 203 goto e203
if errorlevel 4 goto other
if errorlevel 3 goto e3
if errorlevel 1 goto other
echo 0 > STATUS.TXT
goto end
:e203
echo 203 > STATUS.TXT
goto end
:e3
echo 3 > STATUS.TXT
goto end
:other
echo other > STATUS.TXT
:end
BAT
  cat > "$1/dosbox.conf" <<CONF
[dosbox]
captures=$1/capture
[dos]
umb=false
[sdl]
output=surface
[cpu]
core=normal
cycles=fixed 26800
[sblaster]
oplmode=opl2
[mixer]
nosound=${3:-true}
[autoexec]
mount c "$1"
c:
call RUN.BAT
exit
CONF
}
status_of() { tr -d ' \r\n' < "$1/STATUS.TXT"; }
# One line of a result file: result FILE NAME.
result() { tr -d '\r' < "$1" | sed -n "s/^$2 //p"; }
fast() { sed -i 's/^cycles=.*/cycles=max/; s/^core=.*/core=dynamic/' "$1/dosbox.conf"; }
# DOSBox without a display on the folder NAME's RUN.BAT, for at most
# SECONDS: headless NAME SECONDS.
headless() {
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout "$2" \
    dosbox -conf "$work/$1/dosbox.conf" -exit </dev/null >"$work/$1.log" 2>&1 || true
}
# The test build, fast, on seed 7 at 12 pages a second: nvtest_in NAME COMMAND.
nvtest_in() {
  prepare "$work/$1" "$2"
  fast "$work/$1"
  printf '7 12\r\n' > "$work/$1/LIST.TXT"
  headless "$1" 300
}

# No VGA: the one line and status 3, before the video hardware is touched.
prepare "$work/ega" "NULVANE"
sed -i 's/^captures=.*/&\nmachine=ega/' "$work/ega/dosbox.conf"
headless ega 60
[ -f "$work/ega/STATUS.TXT" ] || fail "no status on an EGA"
[ "$(status_of "$work/ega")" = 3 ] || fail "status $(status_of "$work/ega") on an EGA, not 3"
[ "$(cat "$work/ega/OUT.TXT"; echo .)" = $'needs a VGA\r\n.' ] ||
  fail "on an EGA, standard output is not the one line: $(cat "$work/ega/OUT.TXT")"
echo "dosbox_program: on an EGA: needs a VGA, status 3"

# Out of memory: 350 KB held leaves room for the program and one frame;
# 230 KB for the three frames but not the first plasma, which is made in
# graphics mode with the music playing.
for case in 350:0058 230:0B6E; do
  kb=${case%%:*} where=${case#*:}
  prepare "$work/hold$kb" "HOLD $kb NULVANE.EXE"
  headless "hold$kb" 120
  [ -f "$work/hold$kb/STATUS.TXT" ] || fail "no status with $kb KB held"
  [ "$(status_of "$work/hold$kb")" = 203 ] ||
    fail "status $(status_of "$work/hold$kb") with $kb KB held, not 203"
  [ "$(cat "$work/hold$kb/OUT.TXT"; echo .)" = "Runtime error 203 at 0000:$where."$'\r\n.' ] ||
    fail "with $kb KB held, standard output is not the report: $(cat "$work/hold$kb/OUT.TXT")"
  echo "dosbox_program: $kb KB held: Runtime error 203 at 0000:$where., status 203"
done

# The memory the show needs. HOLD 0 finds the largest program DOSBox leaves
# (as MEM calls it: what the test build reports from its own block and what
# was free beyond); HOLD N leaves N KB less.
nvtest_in mem0 "HOLD 0 NVTEST.EXE"
largest=$(result "$work/mem0/RESULT.TXT" largest-program)
[ -n "$largest" ] || fail "no result from the test build"
below() { echo $(( (largest - $1 * 1024 + 1023) / 1024 )); }  # KB to hold to leave at most $1 KB
nvtest_in mem445 "HOLD $(below 445) NVTEST.EXE"
r="$work/mem445/RESULT.TXT"
[ -f "$r" ] || fail "no result with 445 KB: $(cat "$work/mem445/OUT.TXT")"
[ "$(result "$r" largest-program)" -le $((445 * 1024)) ] || fail "more than 445 KB were left"
[ "$(result "$r" status)" = 0 ] && [ "$(result "$r" plasmas)" = 1 ] &&
  [ "$(result "$r" memory-chain)" = 1 ] && [ "$(result "$r" pages)" -gt 3000 ] ||
  fail "the whole show with one plasma did not play in 445 KB: $(tr -d '\r' < "$r" | tr '\n' ' ')"
echo "dosbox_program: in $(result "$r" largest-program) bytes (DOSBox leaves $largest) the" \
  "test build played the whole show with one plasma, the memory chain whole"

# What each program needs, from its MZ header (DOS loads whole 512-byte
# pages and adds the least memory the header asks for, behind a 256-byte
# PSP): its block, then three frames and a plasma of 61,440 bytes, each
# behind a 16-byte block header, then the room the pool keeps for the
# objects; a second plasma, 61,440 bytes more.
room=$(result "$r" room)
needs() {  # EXE: the bytes one plasma needs
  od -An -tu2 -j4 -N8 "$1" | awk -v room="$room" \
    '{ print 256 + $1 * 512 - $3 * 16 + $4 * 16 + 16 + 4 * (61440 + 16) + room }'
}
one=$(needs "$nvtest")
# Held to the test build's need less a kilobyte, the pool's rule fails it
# (error 203 at an object's request): the reckoning is exact to the KB.
nvtest_in memless "HOLD $(( (largest - one) / 1024 + 1 )) NVTEST.EXE"
[ "$(status_of "$work/memless")" = 203 ] ||
  fail "the test build played in less than the $one bytes reckoned for it"
one=$(needs "$exe")
two=$((one + 61440))
[ "$one" -le $((445 * 1024)) ] && [ "$two" -le $((499 * 1024)) ] ||
  fail "NULVANE.EXE needs $one bytes for one plasma and $two for two: more than 445 and 499 KB"
echo "dosbox_program: NULVANE.EXE needs $one bytes for the whole show with one plasma," \
  "$two with two"

# A key ends the show.
# Xvfb picks a display number no server has (-displayfd) and writes it
# once it accepts clients: a number chosen here beforehand could race
# another server starting on the machine.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 300); do
  [ -s "$work/display" ] && break
  kill -0 "${pids[-1]}" 2>/dev/null || break
  sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start: $(tail -5 "$work/xvfb.log")"
display=$(tr -d '[:space:]' <"$work/display")
# find_window LOG WHAT: the window of the DOSBox started last, waiting up
# to 60 s; fails with the end of its LOG if DOSBox ends first or no window
# comes. (By its pid: an earlier DOSBox's window may not have gone yet.)
find_window() {
  window=
  for _ in $(seq 600); do
    window=$(DISPLAY=":$display" xdotool search --pid "$dosbox" 2>/dev/null | head -1 || true)
    [ -n "$window" ] && return
    kill -0 "$dosbox" 2>/dev/null || break
    sleep 0.1
  done
  fail "no DOSBox window for $2: $(tail -5 "$1")"
}
prepare "$work/key" "NULVANE" false
DISPLAY=":$display" SDL_AUDIODRIVER=dummy dosbox -conf "$work/key/dosbox.conf" -exit \
  </dev/null >"$work/key.log" 2>&1 &
dosbox=$!
pids+=($dosbox)
find_window "$work/key.log" "the key"
sleep 3  # the title and the plasmas, the music started
key() { DISPLAY=":$display" xdotool key --window "$window" "$1" 2>/dev/null; }
key ctrl+F6
sleep 5
key ctrl+F6
kill -0 "$dosbox" 2>/dev/null || fail "DOSBox ended before the key"
wav=$(ls "$work/key/capture/"*.wav 2>/dev/null | head -1)
[ -n "$wav" ] || fail "DOSBox recorded no sound"
/usr/bin/python3 - "$wav" <<'PY' || fail "the music is silent"
import math, struct, sys, wave
w = wave.open(sys.argv[1])
data = w.readframes(w.getnframes())
samples = struct.unpack('<%dh' % (len(data) // 2), data)
rms = math.sqrt(sum(x * x for x in samples) / max(1, len(samples)))
print(f'dosbox_program: {len(samples) / w.getnchannels() / w.getframerate():.1f} s of music '
      f'recorded, RMS {rms:.0f}')
sys.exit(0 if rms > 100 else 1)
PY
key space
for _ in $(seq 300); do kill -0 "$dosbox" 2>/dev/null || break; sleep 0.1; done
kill -0 "$dosbox" 2>/dev/null && fail "the show did not end at the key"
[ -f "$work/key/STATUS.TXT" ] || fail "no status after the key"
[ "$(status_of "$work/key")" = 0 ] || fail "status $(status_of "$work/key") after the key, not 0"
expected=$'Nulvane in the Real Mode intro by Quarrymoth\r\nCode by Vessick \'96\r\n'
[ "$(cat "$work/key/OUT.TXT"; echo .)" = "$expected." ] ||
  fail "standard output is not the two closing lines: $(od -c "$work/key/OUT.TXT" | head)"
echo "dosbox_program: a key ended the show: the two closing lines, status 0"

# Two plasmas in 499 KB: the bench build counts them; a key ends it once the
# pool is made. Its reporting makes its image larger than the program's, and
# past the image both take the same memory: it gets 499 KB and the whole KB
# of that difference (rounded down, so never more than the program's 499 KB
# would be for it).
image() { od -An -tu2 -j4 -N8 "$1" | awk '{ print $1 * 512 - $3 * 16 + $4 * 16 }'; }
extra_kb=$(( ($(image "$bench") - $(image "$exe")) / 1024 ))
[ "$extra_kb" -ge 0 ] || fail "the bench build's image is smaller than the program's"
prepare "$work/mem499" "HOLD $(below $((499 + extra_kb))) NVBENCH.EXE"
# The bench build in its own DOSBox window (its folder NAME), ended by a
# key SECONDS into the show; waits until DOSBox has closed.
bench_for() {
  DISPLAY=":$display" SDL_AUDIODRIVER=dummy dosbox -conf "$work/$1/dosbox.conf" -exit \
    </dev/null >"$work/$1.log" 2>&1 &
  dosbox=$!
  pids+=($dosbox)
  find_window "$work/$1.log" "$2"
  sleep "$3"
  key space
  for _ in $(seq 300); do kill -0 "$dosbox" 2>/dev/null || break; sleep 0.1; done
}
bench_for mem499 "499 KB" 8
r="$work/mem499/BENCH.TXT"
[ -f "$r" ] || fail "no BENCH.TXT with 499 KB: $(cat "$work/mem499/OUT.TXT")"
in499=$(result "$r" "largest program (bytes)")
[ "$in499" -le $(((499 + extra_kb) * 1024)) ] || fail "more than 499 KB (and $extra_kb for the bench) were left"
[ "$(result "$r" plasmas)" = 2 ] || fail "$(result "$r" plasmas) plasmas in 499 KB (and $extra_kb for the bench), not 2"
echo "dosbox_program: in $in499 bytes the bench build (its image $extra_kb KB and more" \
  "larger than the program's) made two plasmas"

# The clock on DOSBox's PIT: twelve seconds of the show, then a key.
prepare "$work/clock" "NVBENCH"
bench_for clock "the clock" 12
[ -f "$work/clock/BENCH.TXT" ] || fail "no BENCH.TXT"
back=$(tr -d '\r' < "$work/clock/BENCH.TXT" | sed -n 's/^clock steps back //p')
early=$(tr -d '\r' < "$work/clock/BENCH.TXT" | sed -n 's/^readings before a start //p')
pages=$(tr -d '\r' < "$work/clock/BENCH.TXT" | awk 'NR > 7 { n += $(NF-2) } END { print n + 0 }')
[ "$pages" -gt 100 ] || fail "only $pages pages in twelve seconds"
[ "$back" = 0 ] && [ "$early" = 0 ] ||
  fail "the clock fell back $back times, $early readings before an object's start"
echo "dosbox_program: $pages pages on DOSBox's clock, none of its readings below the one before"
