#!/usr/bin/env bash
# A module made with --progmem, built for an ATmega328P with avr-gcc: the
# table lies in flash (no byte of it in .data) and NAME_AT reads it with lpm.
#
#   avr_test.sh BVAFIX SOURCE_DIR
set -euo pipefail
bvafix=$1
source_dir=$2
if ! command -v avr-gcc >/dev/null; then
  if [ -n "${CI:-}" ]; then echo "FAILED: CI must have avr-gcc" >&2; exit 1; fi
  echo "avr-gcc is not installed: skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
cd "$work"
"$bvafix" -q --progmem -n clip "$source_dir/examples/walk.bva"
cat >main.c <<'C'
#include "clip.h"
volatile int16_t sink;
int main(void) {
  for (int s = 0; s < CLIP_SEGMENTS; ++s)
    for (int f = 0; f < CLIP_FRAMES; ++f)
      for (int c = 0; c < 6; ++c) sink = CLIP_AT(s, f, c);
  return 0;
}
C
avr-gcc -mmcu=atmega328p -Os -std=c99 -Wall -Wextra -pedantic -Werror -o clip.elf main.c clip.c ||
  fail "avr-gcc"
# The table's symbol is in .text (flash), not in .data (RAM, from 0x800100).
avr-nm clip.elf | grep -qE '^[0-9a-f]+ T clip$' || { avr-nm clip.elf; fail "the table is not in flash"; }
data=$(avr-size -A clip.elf | awk '$1 == ".data" { print $2 }')
table=$((16#$(avr-nm -S clip.elf | awk '$4 == "clip" { print $2 }')))
[ "${data:-0}" -lt "$table" ] || fail ".data holds $data bytes, the table $table"
avr-objdump -d clip.elf >clip.dis
grep -qw lpm clip.dis || fail "no lpm: the table is not read from flash"

# Without --progmem the same program keeps the table in RAM: the test above
# can tell the two apart.
"$bvafix" -q -n clip "$source_dir/examples/walk.bva"
avr-gcc -mmcu=atmega328p -Os -std=c99 -o plain.elf main.c clip.c
plain=$(avr-size -A plain.elf | awk '$1 == ".data" { print $2 }')
[ "$plain" -ge "$table" ] || fail "without --progmem the table should be in .data"
echo "avr: ok"
