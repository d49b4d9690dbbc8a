#!/usr/bin/env bash
# Cycles of a module's playback on an ATmega328P at -Os, measured under
# simavr with Timer1 counting at the CPU clock: WALK_AT read by read,
# walk_frame and walk_sample, per channel, for the module with --progmem.
# Needs avr-gcc and simavr.
#
#   bash bench/avr_cycles.sh [BVAFIX [CAPTURE [OPTION...]]]
set -euo pipefail
cd "$(dirname "$0")/.."
bvafix=${1:-$PWD/build/bvafix}
capture=${2:-$PWD/examples/walk.bva}
shift $(($# > 2 ? 2 : $#))
source_dir=$PWD
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$bvafix" -q --progmem -n walk "$@" "$capture"
cp "$source_dir/tests/avr_uart.h" .
cat >cycles.c <<'C'
#include <stdio.h>
#include "avr_uart.h"
#include "walk.h"
static int16_t pose[WALK_SEGMENTS][6];
volatile int16_t sink;
int main(void) {
  uint16_t start, at, frame, sample;
  int s, c;
  uart_start();
  TCCR1A = 0;
  TCCR1B = 1 << CS10; /* the CPU clock */
  start = TCNT1;
  for (s = 0; s < WALK_SEGMENTS; ++s)
    for (c = 0; c < 6; ++c) sink = WALK_AT(s, 1, c);
  at = TCNT1 - start;
  start = TCNT1;
  walk_frame(pose, 1);
  frame = TCNT1 - start;
  start = TCNT1;
  walk_sample(pose, WALK_FRAME_TIME_US + WALK_FRAME_TIME_US / 3u);
  sample = TCNT1 - start;
  printf("channels %d at %u frame %u sample %u\n", WALK_SEGMENTS * 6, at, frame, sample);
  uart_end();
  return 0;
}
C
avr-gcc -mmcu=atmega328p -Os -std=c99 -o cycles.elf cycles.c walk.c
timeout 120 simavr -m atmega328p -f 16000000 cycles.elf 2>&1 | sed 's/\x1b\[[0-9;]*m//g' |
  awk '/^channels/ { n = $2; printf "cycles a channel: NAME_AT %.1f, NAME_frame %.1f, NAME_sample %.1f (%d channels)\n", $4 / n, $6 / n, $8 / n, n }'
avr-size -A cycles.elf | awk '$1 == ".text" { print "program text:", $2, "bytes" }'
