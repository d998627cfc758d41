#!/usr/bin/env bash
# The DOS build's check of start-up (dos/start.S), given its object: up to
# cpu_is_286 start-up runs on any x86, and up to cpu_is_386 on a 286 in real
# mode, so that an 8086 or an 80286 gets to say what it lacks: no 386
# prefix or two-byte opcode (a far conditional jump is one) but the 286's
# SMSW, none of the 80186's additions before the 286 is known.
set -euo pipefail
start=$1
opcodes() {  # from to: the first byte of each instruction of start-up's
  objdump -d -M i8086 -j .start --start-address="0x$1" --stop-address="0x$2" "$start" |
    awk -F'\t' 'NF >= 3 { split($2, b, " "); print b[1] (b[1] == "0f" ? " " b[2] : "") }'
}
symbol() { nm "$start" | awk -v name="$1" '$3 == name { print $1 }'; }
cpu_is_286=$(symbol cpu_is_286) cpu_is_386=$(symbol cpu_is_386)
if [ -z "$cpu_is_286" ] || [ -z "$cpu_is_386" ] ||
   opcodes 0 "$cpu_is_286" | grep -E '^(0f|6[0-9a-f]|c[0189])' >/dev/null ||
   opcodes "$cpu_is_286" "$cpu_is_386" | grep -vx '0f 01' | grep -E '^(0f|6[0-9a-f])' >/dev/null; then
  echo "build-dos: start-up uses more than an 8086 or 286 has before its check for a 386" >&2
  exit 1
fi
