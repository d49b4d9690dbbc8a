#!/usr/bin/env bash
# Modules made with --progmem for real AVR parts, run under simavr:
# - a table of about 128 KB from a real capture, and one whose segments run
#   over several parts, built for an ATmega2560 (256 KB of flash) and read
#   back value by value: a checksum of every value and a few values, printed
#   on the UART, equal what the same program prints on the host from the
#   module made without --progmem;
# - a 31-joint module of a real capture for an ATmega328P: the names,
#   parents and rotation orders lie in flash, and the module costs at most 64
#   bytes of RAM;
# - packed modules (--compress, --max-error) of a real capture played frame
#   by frame and sampled between frames: lossless beyond 64 KB on an
#   ATmega2560 (far reads), within 4 steps on an ATmega328P, every value in
#   a checksum equal to the host's;
# - servo modules (--servo) of a real capture played through NAME_SERVO_AT
#   and NAME_servo_sample: one for an ATmega328P, packed and not, and one of
#   more than 64 KB in parts for an ATmega2560 (far reads), the pulses equal
#   the host's;
# - small modules of every kind and a mixed bank beside a large module on an
#   ATmega2560, linked in both orders at -O0 and -Os: right wherever the
#   linker puts them, above 64 KB too;
# - without --progmem, a table too large for a 16-bit target is warned of.
#
#   avr_flash_test.sh BVAFIX SOURCE_DIR
set -euo pipefail
bvafix=$1
source_dir=$2
captures=/usr/share/assimp/models/BVH
source "$source_dir/tests/needs.sh"
needs_tools avr-gcc simavr
needs_captures
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# Every value of the clip in a checksum that sees where each one stands,
# and the values at a few places, one line each.
cp "$source_dir/tests/avr_uart.h" .
cat >read.c <<'C'
#include <stdio.h>
#include "avr_uart.h"
#include "clip.h"
int main(void) {
  uint32_t sum = 0;
  int s, f, c;
  uart_start();
  for (s = 0; s < CLIP_SEGMENTS; ++s)
    for (f = 0; f < CLIP_FRAMES; ++f)
      for (c = 0; c < 6; ++c)
        sum = sum * 1000003ul + (uint16_t)CLIP_AT(s, f, c);
  printf("sum %08lx\n", (unsigned long)sum);
  printf("first %d last %d\n", CLIP_AT(0, 0, 0), CLIP_AT(CLIP_SEGMENTS - 1, CLIP_FRAMES - 1, 5));
  printf("middle %d\n", CLIP_AT(CLIP_SEGMENTS / 2, CLIP_FRAMES / 2, 3));
  uart_end();
  return 0;
}
C

# What the program prints on the AVR (the UART, as simavr shows it) and on
# the host, for the module made with and without --progmem of `$@`.
check_on_2560() {
  "$bvafix" -q -n clip "$@" || fail "bvafix $*"
  cc -std=c89 -pedantic -Wall -Werror -o host read.c clip.c || fail "host build"
  ./host >host.txt
  "$bvafix" -q --progmem -n clip "$@" 2>warn.txt || fail "bvafix --progmem $*"
  avr-gcc -mmcu=atmega2560 -Os -std=c89 -pedantic -Wall -Wextra -Werror -o clip.elf read.c clip.c ||
    fail "avr-gcc for the ATmega2560: $*"
  timeout 300 simavr -m atmega2560 -f 16000000 clip.elf >sim.txt 2>&1 || fail "simavr: $*"
  sed 's/\x1b\[[0-9;]*m//g; s/\.$//' sim.txt | grep -E '^(sum|first|middle) ' >avr.txt || true
  diff host.txt avr.txt >/dev/null ||
    { cat host.txt sim.txt; fail "the ATmega2560 read other values: $*"; }
  # The same module built for the host reads the same too.
  cc -std=c89 -pedantic -Wall -Werror -o hostflash read.c clip.c || fail "host build, --progmem"
  ./hostflash | diff host.txt - || fail "the --progmem module on the host: $*"

  echo "2560 ok ($*): $(head -1 host.txt)"
}

# A real capture: 31 joints at 16 frames a second, more than 128 KB.
check_on_2560 --fps 16 $captures/01_01.bvh
grep -q 'static const int16_t clip_part30\[' clip.c || fail "the 01_01 table is not in 31 parts"
segments=$(awk '$2 == "CLIP_SEGMENTS" { print $3 }' clip.h)
frames=$(awk '$2 == "CLIP_FRAMES" { print $3 }' clip.h)
[ $((segments * frames * 12)) -gt 131072 ] || fail "the table is not above 128 KB"
# Segments of 6000 frames: three parts each, the last short.
awk 'BEGIN {
  for (s = 0; s < 2; ++s) {
    printf "Segment: S%d\nFrames: 6000\nFrame Time: 0.01\nXTRAN YTRAN ZTRAN XROT YROT ZROT\nINCHES DEGREES\n", s
    for (f = 0; f < 6000; ++f)
      printf "%d.%02d %d -%d %d.5 %d -%d.25\n", (f * 7 + s) % 500, f % 100, f % 300, s * 3, f % 360, (f * 13) % 720, f % 90
  }
}' >long.bva
check_on_2560 long.bva
grep -q '#define CLIP_PARTS_PER_SEGMENT 3' clip.h || fail "6000 frames are not three parts"

# A 31-joint module for the Uno: every fact in flash, no RAM.
"$bvafix" -q --progmem --local --fps 1 -n clip $captures/01_01.bvh || fail "bvafix, the Uno module"
cat >uno.c <<'C'
#include <avr/pgmspace.h>
#include "clip.h"
volatile int16_t sink;
volatile char letter;
int main(void) {
  int s, f, c;
  for (s = 0; s < CLIP_SEGMENTS; ++s) {
    letter = pgm_read_byte(CLIP_NAME_OF(s));
    letter = pgm_read_byte(CLIP_ORDER_OF(s));
    sink = CLIP_PARENT_OF(s);
    for (f = 0; f < CLIP_FRAMES; ++f)
      for (c = 0; c < 6; ++c) sink = CLIP_AT(s, f, c);
  }
  return 0;
}
C
avr-gcc -mmcu=atmega328p -Os -std=c89 -pedantic -Wall -Werror -o uno.elf uno.c clip.c ||
  fail "avr-gcc for the ATmega328P"
ram=$(avr-size -A uno.elf | awk '$1 == ".data" || $1 == ".bss" { n += $2 } END { print n + 0 }')
[ "$ram" -le 64 ] || { avr-size -A uno.elf; fail "the module takes $ram bytes of RAM"; }
echo "uno ok: $ram bytes of RAM"

# Packed modules: every frame through clip_frame, poses between the frames
# through clip_sample, and a few values through CLIP_AT, in one checksum,
# on the AVR and on the host (the module made without --progmem).
cat >play.c <<'C'
#include <stdio.h>
#include "avr_uart.h"
#include "clip.h"
static int16_t pose[CLIP_SEGMENTS][6];
static uint32_t sum;
static void add(void) {
  int s, c;
  for (s = 0; s < CLIP_SEGMENTS; ++s)
    for (c = 0; c < 6; ++c) sum = sum * 1000003ul + (uint16_t)pose[s][c];
}
int main(void) {
  uint16_t f;
  uint32_t k;
  uart_start();
  for (f = 0; f < CLIP_FRAMES; ++f) {
    clip_frame(pose, f);
    add();
  }
  printf("frames %08lx\n", (unsigned long)sum);
  for (k = 0; k < 50; ++k) {
    clip_sample(pose, k * (CLIP_DURATION_US / 47u) + 7u * k);
    add();
  }
  printf("samples %08lx\n", (unsigned long)sum);
  printf("at %d %d\n", CLIP_AT(CLIP_SEGMENTS - 1, CLIP_FRAMES - 1, 5), CLIP_AT(1, CLIP_FRAMES / 2, 3));
  uart_end();
  return 0;
}
C
check_packed() {
  local mcu=$1
  shift
  "$bvafix" -q -n clip "$@" || fail "bvafix $*"
  cc -std=c89 -pedantic -Wall -Werror -o host play.c clip.c || fail "host build: $*"
  ./host >host.txt
  "$bvafix" -q --progmem -n clip "$@" || fail "bvafix --progmem $*"
  avr-gcc -mmcu="$mcu" -Os -std=c89 -pedantic -Wall -Wextra -Werror -o clip.elf play.c clip.c ||
    fail "avr-gcc for the $mcu: $*"
  ram=$(avr-size -A clip.elf | awk '$1 == ".data" || $1 == ".bss" { n += $2 } END { print n + 0 }')
  [ "$ram" -le 512 ] || { avr-size -A clip.elf; fail "the packed module takes $ram bytes of RAM: $*"; }
  timeout 300 simavr -m "$mcu" -f 16000000 clip.elf >sim.txt 2>&1 || fail "simavr: $*"
  sed 's/\x1b\[[0-9;]*m//g; s/\.$//' sim.txt | grep -E '^(frames|samples|at) ' >avr.txt || true
  diff host.txt avr.txt >/dev/null || { cat host.txt sim.txt; fail "the $mcu played other values: $*"; }
  echo "$mcu packed ok ($*): $(tr '\n' ' ' <host.txt)"
}
check_packed atmega2560 --fps 30 --compress $captures/01_01.bvh
parts=$(grep -c '^static const uint8_t clip_pk[0-9]*\[' clip.c)
[ "$parts" -ge 4 ] || fail "the lossless module is not beyond 64 KB ($parts parts)"
check_packed atmega328p --fps 30 --local --max-error 4 $captures/01_01.bvh

# Servo modules: every pulse through CLIP_SERVO_AT and pulses sampled every
# 10 ms through clip_servo_sample, in one checksum, on the AVR and the host.
cat >servo.toml <<'TOML'
[[servo]]
name = "head"
segment = "Head"
channel = "YROT"
center_us = 1500
us_per_unit = 10
min_us = 1000
max_us = 2000
max_speed = 240
[[servo]]
name = "knee"
segment = "LeftLeg"
channel = "XROT"
center_us = 1200
us_per_unit = -8
min_us = 700
max_us = 2300
[[servo]]
name = "hips"
segment = "Hips"
channel = "YTRAN"
center_us = 1500
us_per_unit = 20
min_us = 900
max_us = 2100
max_speed = 30
TOML
cat >servos.c <<'C'
#include <stdio.h>
#include "avr_uart.h"
#include "clip.h"
int main(void) {
  uint32_t sum = 0, t;
  uint16_t f, s, pulses[CLIP_SERVOS];
  uart_start();
  for (f = 0; f < CLIP_SERVO_FRAMES; ++f)
    for (s = 0; s < CLIP_SERVOS; ++s) sum = sum * 1000003ul + CLIP_SERVO_AT(f, s);
  printf("pulses %08lx\n", (unsigned long)sum);
  for (t = 0; t < (uint32_t)CLIP_SERVO_FRAMES * CLIP_SERVO_FRAME_TIME_US; t += 10007u) {
    clip_servo_sample(pulses, t);
    for (s = 0; s < CLIP_SERVOS; ++s) sum = sum * 1000003ul + pulses[s];
  }
  printf("samples %08lx\n", (unsigned long)sum);
  uart_end();
  return 0;
}
C
check_servos() {
  local mcu=$1
  shift
  "$bvafix" -q -n clip "$@" || fail "bvafix $*"
  cc -std=c89 -pedantic -Wall -Werror -o host servos.c clip.c || fail "host build: $*"
  ./host >host.txt
  "$bvafix" -q --progmem -n clip "$@" || fail "bvafix --progmem $*"
  avr-gcc -mmcu="$mcu" -Os -std=c89 -pedantic -Wall -Wextra -Werror -o clip.elf servos.c clip.c ||
    fail "avr-gcc for the $mcu: $*"
  timeout 300 simavr -m "$mcu" -f 16000000 clip.elf >sim.txt 2>&1 || fail "simavr: $*"
  sed 's/\x1b\[[0-9;]*m//g; s/\.$//' sim.txt | grep -E '^(pulses|samples) ' >avr.txt || true
  diff host.txt avr.txt >/dev/null || { cat host.txt sim.txt; fail "the $mcu played other pulses: $*"; }
  echo "$mcu servos ok ($*): $(tr '\n' ' ' <host.txt)"
}
check_servos atmega328p --local --servo servo.toml $captures/01_01.bvh
check_servos atmega328p --local --max-error 4 --servo servo.toml $captures/01_01.bvh
echo "rate_hz = 1000" | cat - servo.toml >fast.toml
check_servos atmega2560 --local --servo fast.toml $captures/01_01.bvh
grep -q 'clip_servo_part4\[' clip.c || fail "the 1000 Hz servo table is not in parts beyond 64 KB"

# Small modules beside a large one on an ATmega2560, linked in both orders
# and at -O0 and -Os: wherever the linker puts a table (above 64 KB too),
# every read gives the host's values: a plain table, a servo table, a
# packed one, and a bank of a small and a large clip.
cat >walk.toml <<'TOML'
[[servo]]
name = "neck"
segment = "Neck"
channel = "YROT"
center_us = 1500
us_per_unit = 10
min_us = 1000
max_us = 2000
TOML
cat >mixed.c <<'C'
#include <stdio.h>
#include "avr_uart.h"
#include "big.h"
#include "small.h"
#include "sv.h"
#include "pk.h"
#include "bank.h"
static uint32_t sum;
static void add(int16_t v) { sum = sum * 1000003ul + (uint16_t)v; }
int main(void) {
  int k, s, f, c;
  uart_start();
  for (s = 0; s < SMALL_SEGMENTS; ++s)
    for (f = 0; f < SMALL_FRAMES; ++f)
      for (c = 0; c < 6; ++c) add(SMALL_AT(s, f, c));
  printf("small %08lx %c\n", (unsigned long)sum, (char)pgm_read_byte(SMALL_NAME_OF(2)));
  sum = 0;
  for (f = 0; f < SV_SERVO_FRAMES; ++f) add((int16_t)SV_SERVO_AT(f, 0));
  printf("servo %08lx %c\n", (unsigned long)sum, (char)pgm_read_byte(sv_servo_names[0]));
  sum = 0;
  for (f = 0; f < PK_FRAMES; ++f)
    for (c = 0; c < 6; ++c) add(PK_AT(3, f, c));
  printf("packed %08lx\n", (unsigned long)sum);
  sum = 0;
  for (s = 0; s < BIG_SEGMENTS; s += 5)
    for (f = 0; f < BIG_FRAMES; ++f) add(BIG_AT(s, f, 4));
  printf("big %08lx\n", (unsigned long)sum);
  for (k = 0; k < BANK_CLIPS; ++k) {
    sum = 0;
    for (s = 0; s < BANK_CLIP_SEGMENTS(k); s += 3)
      for (f = 0; f < BANK_CLIP_FRAMES(k); ++f) add(BANK_CLIP_AT(k, s, f, 3));
    printf("bank %d %08lx %c\n", k, (unsigned long)sum, (char)pgm_read_byte(BANK_CLIP_NAME(k)));
  }
  uart_end();
  return 0;
}
C
mixed_modules() {
  "$bvafix" -q "$@" -n big --fps 8 $captures/01_01.bvh &&
    "$bvafix" -q "$@" -n small "$source_dir/examples/walk.bva" &&
    "$bvafix" -q "$@" -n sv --servo walk.toml "$source_dir/examples/walk.bva" &&
    "$bvafix" -q "$@" -n pk --max-error 2 "$source_dir/examples/walk.bva" &&
    "$bvafix" -q "$@" -n bank small="$source_dir/examples/walk.bva" big=$captures/01_01.bvh --fps 8 ||
    fail "bvafix $*"
}
# The host reads the same modules as memory.
mixed_modules --progmem
cat >pgm_host.h <<'C'
#define pgm_read_byte(p) (*(const char *)(p))
C
cc -std=c89 -pedantic -Wall -Werror -include pgm_host.h -o host mixed.c big.c small.c sv.c pk.c bank.c ||
  fail "host build of the mixed modules"
./host >host.txt
above=0
for order in "big.c bank.c small.c sv.c pk.c" "small.c sv.c pk.c bank.c big.c"; do
  for level in -O0 -Os; do
    # shellcheck disable=SC2086
    avr-gcc -mmcu=atmega2560 $level -std=c89 -pedantic -Wall -Wextra -Werror -o mixed.elf mixed.c \
      $order || fail "avr-gcc $level $order"
    timeout 300 simavr -m atmega2560 -f 16000000 mixed.elf >sim.txt 2>&1 || fail "simavr: $level $order"
    sed 's/\x1b\[[0-9;]*m//g; s/\.$//' sim.txt | grep -E '^(small|servo|packed|big|bank) ' >avr.txt || true
    diff host.txt avr.txt >/dev/null ||
      { diff host.txt avr.txt; fail "the ATmega2560 read other values at $level, linked $order"; }
    # Where the small tables landed: above 64 KB in at least one build.
    for table in small sv_servo pk_pk0 bank_small; do
      at=$(avr-nm mixed.elf | awk -v t=$table '$3 == t { print $1 }')
      [ -n "$at" ] || fail "no symbol $table"
      [ $((16#$at)) -ge 65536 ] && above=$((above + 1))
    done
  done
done
[ "$above" -ge 4 ] || fail "no small table landed above 64 KB ($above)"
echo "2560 mixed ok: $above small tables above 64 KB, $(tr '\n' ' ' <host.txt)"

# Without --progmem a table too large for one object of a 16-bit target is
# warned of, and the warning says what to do.
"$bvafix" -q -n clip --fps 16 $captures/01_01.bvh 2>warn.txt || fail "bvafix without --progmem"
grep -q "warning: the table is 136524 bytes: a 16-bit target makes no object above 32767 bytes" warn.txt || { cat warn.txt; fail "no warning"; }
echo "avr flash: ok"
