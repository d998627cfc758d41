#!/usr/bin/env bash
# Builds the DOS program, build-dos/NULVANE.EXE: the show's own sources and
# dos/ compiled by clang for real mode (16-bit code with 32-bit operands),
# linked by GNU ld into a flat image behind our own MZ header.
# Beside it, build-dos/NVTEST.EXE: the same show on a virtual clock that
# dumps pages, for the tests (dos/tests/page_dump.cpp), and NVBENCH.EXE,
# the show on its own clock counting pages a second (dos/tests/page_rate.cpp).
# The assets are embedded by the native nulvane-embed (built in build/).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=build-dos
mkdir -p "$out/obj" "$out/generated"

if [ ! -x build/nulvane-embed ] || [ -n "$(find assets tools/embed -newer build/nulvane-embed -print -quit)" ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build -j "${NULVANE_JOBS:-6}" --target nulvane-embed >/dev/null
fi
build/nulvane-embed assets "$out/generated/embedded_assets.cpp.new"
if cmp -s "$out/generated/embedded_assets.cpp.new" "$out/generated/embedded_assets.cpp"; then
  rm "$out/generated/embedded_assets.cpp.new"
else
  mv "$out/generated/embedded_assets.cpp.new" "$out/generated/embedded_assets.cpp"
fi

# The show's sources are the native build's: one list in CMakeLists.txt.
show_sources=$(sed -n '/^add_library(nulvane_show STATIC/,/)/p' CMakeLists.txt |
  sed -e 's/add_library(nulvane_show STATIC//' -e 's/)//' |
  tr ' ' '\n' | grep '\.cpp$' | grep -v CMAKE_BINARY_DIR)
# libstdc++'s header-only parts, in their 32-bit configuration.
gcc_version=$(g++ -dumpversion)
cxx_flags=(
  -target i386-pc-linux-gnu -m16 -march=i386 -std=c++20
  -fno-exceptions -fno-rtti -fno-pic -fno-threadsafe-statics
  -fno-stack-protector -fno-asynchronous-unwind-tables -fno-unwind-tables
  -ffunction-sections -fdata-sections -Os -Wall -Wextra
  -nostdinc++ -isystem "/usr/include/c++/$gcc_version"
  -isystem "/usr/include/x86_64-linux-gnu/c++/$gcc_version/32"
  -I "$root" -I "$root/$out/generated"
)
# The run-time library of real mode: its sources and the flags they need.
source dos/runtime/build.sh
sources=($show_sources display/palette.cpp platform/dac.cpp "$out/generated/embedded_assets.cpp"
  dos/main.cpp dos/platform.cpp dos/limits.cpp dos/music.cpp hsc/player.cpp
  dos/clock.cpp dos/tests/page_dump.cpp dos/tests/page_rate.cpp)

# Doubles in software everywhere (a 386 may have no FPU), computed exactly
# as written, as natively. The show's sources are compiled as hosted code,
# so that a small memcpy or memset is an instruction or two rather than a
# call (the library below provides the calls that remain); the library's
# own sources freestanding, without builtins.
objects=()
compile() {  # source object [flags...]
  local src=$1 obj=$2
  shift 2
  if [ ! -e "$obj" ] || [ "$src" -nt "$obj" ] || [ "$0" -nt "$obj" ] ||
     [ -n "$(find assets display draw gen platform scenes show transitions dos hsc \
       -name '*.h' -newer "$obj" -print -quit)" ]; then
    runtime_compile_soft_float "$src" "$obj" "${cxx_flags[@]}" -ffp-contract=off "$@"
  fi
}
pids=()
for src in "${sources[@]}" "${NULVANE_RUNTIME_SOURCES[@]}"; do
  obj="$out/obj/$(echo "${src#"$out/"}" | tr / _ | sed 's/\.cpp$/.o/')"
  objects+=("$obj")
  extra=()
  case $src in dos/runtime/*) extra=(-ffreestanding "${NULVANE_RUNTIME_FLAGS[@]}") ;; esac
  compile "$src" "$obj" "${extra[@]}" &
  pids+=($!)
  if [ ${#pids[@]} -ge "${NULVANE_JOBS:-6}" ]; then wait "${pids[0]}"; pids=("${pids[@]:1}"); fi
done
for p in "${pids[@]}"; do wait "$p"; done
clang -target i386-pc-linux-gnu -m16 -march=i386 -c dos/start.S -o "$out/obj/start.o"
# Up to cpu_is_286 start-up runs on any x86, and up to cpu_is_386 on a 286
# in real mode, so that an 8086 or an 80286 gets to say what it lacks: no
# 386 prefix or two-byte opcode (a far conditional jump is one) but the
# 286's SMSW, none of the 80186's additions before the 286 is known.
opcodes() {  # from to: the first byte of each instruction of start-up's
  objdump -d -M i8086 -j .start --start-address="0x$1" --stop-address="0x$2" "$out/obj/start.o" |
    awk -F'\t' 'NF >= 3 { split($2, b, " "); print b[1] (b[1] == "0f" ? " " b[2] : "") }'
}
symbol() { nm "$out/obj/start.o" | awk -v name="$1" '$3 == name { print $1 }'; }
cpu_is_286=$(symbol cpu_is_286) cpu_is_386=$(symbol cpu_is_386)
if [ -z "$cpu_is_286" ] || [ -z "$cpu_is_386" ] ||
   opcodes 0 "$cpu_is_286" | grep -E '^(0f|6[0-9a-f]|c[0189])' >/dev/null ||
   opcodes "$cpu_is_286" "$cpu_is_386" | grep -vx '0f 01' | grep -E '^(0f|6[0-9a-f])' >/dev/null; then
  echo "build-dos: start-up uses more than an 8086 or 286 has before its check for a 386" >&2
  exit 1
fi

# The program takes the PIT and the keyboard; the test build in their place
# the virtual clock and its page dumps.
link() {  # name objects...
  local name=$1
  shift
  ld -m elf_i386 -T dos/link.ld --gc-sections -Map "$out/$name.map" -o "$out/$name.EXE" \
    "$out/obj/start.o" "$@"
  echo "build-dos: $out/$name.EXE, $(stat -c %s "$out/$name.EXE") bytes" >&2
}
common=()
for o in "${objects[@]}"; do
  case $o in */dos_clock.o|*/dos_tests_page_dump.o|*/dos_tests_page_rate.o) ;; *) common+=("$o") ;; esac
done
link NULVANE "${common[@]}" "$out/obj/dos_clock.o"
link NVTEST "${common[@]}" "$out/obj/dos_tests_page_dump.o"
link NVBENCH "${common[@]}" "$out/obj/dos_clock.o" "$out/obj/dos_tests_page_rate.o"
# No x87 instruction outside the run-time library's coprocessor path, which
# runs only once start-up has found an x87: the program runs on a 386
# without one. (The listing is taken whole before it is searched: under
# pipefail, grep -q stopping early would fail objdump and hide a match.)
checked=()
for o in "${objects[@]}"; do [[ $o == */dos_runtime_fpu.o ]] || checked+=("$o"); done
listing=$(objdump -d -M i8086 "$out/obj/start.o" "${checked[@]}")
if grep -qE $'\t''f(ld|st|add|mul|div|sub|n?init|n?stcw|ldcw|ist|ild|sqrt|sin|cos|wait|com|ucom)' <<<"$listing"; then
  echo "build-dos: x87 instructions outside the coprocessor path" >&2
  exit 1
fi

# HOLD.COM, for the out-of-memory test: a .COM image starts at offset 100h.
clang -target i386-pc-linux-gnu -m16 -c dos/tests/hold.S -o "$out/obj/hold.o"
ld -m elf_i386 -Ttext=0x100 --oformat binary -e _start -o "$out/HOLD.COM" "$out/obj/hold.o"
# For the tests under a real DOS: OFF.COM, which ends QEMU or Bochs,
# DROP.COM, which takes the program's 4 GB limits away from the timer, and
# NOFPU.COM, which runs it with CR0.EM set.
for com in off drop nofpu; do
  clang -target i386-pc-linux-gnu -m16 -c "dos/tests/$com.S" -o "$out/obj/$com.o"
  ld -m elf_i386 -Ttext=0x100 --oformat binary -e _start -o "$out/${com^^}.COM" "$out/obj/$com.o"
done
