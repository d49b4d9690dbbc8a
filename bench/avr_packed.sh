#!/usr/bin/env bash
# Packed clips on an ATmega328P: for each capture at 30 frames a second,
# world and --local, lossless (--compress) and within 4 steps:
# - the flash ratio: the raw table's bytes (12 a segment-frame) over the
#   packed module's object built for the ATmega328P at -Os with --progmem
#   (text + data: packed data, index, decoder, names);
# - the decoder's own code: the module's functions;
# - the cycles a channel of NAME_frame and NAME_sample, under simavr with
#   Timer1 at the CPU clock (on the ATmega2560's core, 3-byte program
#   counter and far reads, where the clip does not fit the 328P: marked *,
#   as is its object then);
# - the packing's CPU time over the plain module run's.
# Needs avr-gcc, simavr and assimp-testmodels.
#
#   bash bench/avr_packed.sh [BVAFIX]
set -euo pipefail
cd "$(dirname "$0")/.."
bvafix=${1:-$PWD/build/bvafix}
source_dir=$PWD
captures=/usr/share/assimp/models/BVH
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$source_dir/tests/avr_uart.h" .
cat >cycles.c <<'C'
#include <stdio.h>
#include <avr/interrupt.h>
#include "avr_uart.h"
#include "clip.h"
static int16_t pose[CLIP_SEGMENTS][6];
static volatile uint16_t overflows;
ISR(TIMER1_OVF_vect) { ++overflows; }
/* Timer1 with its overflows: 32 bits of cycles. */
static uint32_t now(void) {
  uint16_t high, low;
  do {
    high = overflows;
    low = TCNT1;
  } while (high != overflows);
  if ((TIFR1 & (1 << TOV1)) && low < 0x8000u) ++high;
  return (uint32_t)high << 16 | low;
}
int main(void) {
  uint32_t start, frame = 0, sample = 0;
  uint16_t k;
  uart_start();
  TCCR1A = 0;
  TIMSK1 = 1 << TOIE1;
  TCCR1B = 1 << CS10;
  sei();
  /* Eight frames and eight times spread over the clip. */
  for (k = 0; k < 8; ++k) {
    const uint16_t f = (uint16_t)((uint32_t)(CLIP_FRAMES - 2) * k / 7u);
    start = now();
    clip_frame(pose, f);
    frame += now() - start;
    start = now();
    clip_sample(pose, (uint32_t)f * CLIP_FRAME_TIME_US + CLIP_FRAME_TIME_US / 3u);
    sample += now() - start;
  }
  printf("channels %d frame %lu sample %lu\n", CLIP_SEGMENTS * 6, (unsigned long)frame / 8,
         (unsigned long)sample / 8);
  uart_end();
  return 0;
}
C
printf '%-13s %-5s %-3s %8s %8s %7s %6s %7s %7s %6s\n' capture form E raw object ratio decoder frame sample cpu
for capture in $captures/01_01.bvh $captures/01_03.bvh $captures/Boxing_Toes.bvh "$source_dir/examples/walk.bva"; do
  for form in world local; do
    [ "$form" = local ] && [ "${capture##*.}" = bva ] && continue
    options=(--fps 30)
    [ "$form" = local ] && options+=(--local)
    for error in 0 4; do
      pack=(--compress)
      [ "$error" = 4 ] && pack=(--max-error 4)
      "$bvafix" -q --progmem -n clip "${options[@]}" "${pack[@]}" "$capture" 2>/dev/null
      segments=$(awk '$2 == "CLIP_SEGMENTS" { print $3 }' clip.h)
      frames=$(awk '$2 == "CLIP_FRAMES" { print $3 }' clip.h)
      raw=$((segments * frames * 12))
      mcu=atmega328p
      mark=""
      avr-gcc -mmcu=$mcu -Os -std=c99 -c clip.c -o clip.o 2>/dev/null || {
        mcu=atmega2560
        mark="*"
        avr-gcc -mmcu=$mcu -Os -std=c99 -c clip.c -o clip.o
      }
      object=$(avr-size clip.o | awk 'NR == 2 { print $1 + $2 }')
      decoder=0
      for size in $(avr-nm -S clip.o | awk '$3 ~ /^[tT]$/ { print $2 }'); do decoder=$((decoder + 16#$size)); done
      avr-gcc -mmcu=$mcu -Os -std=c99 -o cycles.elf cycles.c clip.o 2>/dev/null || {
        mcu=atmega2560
        mark="*"
        avr-gcc -mmcu=$mcu -Os -std=c99 -o cycles.elf cycles.c clip.c
      }
      read -r channels frame sample < <(timeout 300 simavr -m $mcu -f 16000000 cycles.elf 2>&1 |
        sed 's/\x1b\[[0-9;]*m//g' | awk '/^channels/ { print $2, $4, $6 }')
      # The packing's CPU time: the packed run's over the plain one's.
      plain=$( { time -p for _ in 1 2 3 4 5; do "$bvafix" -q -n clip "${options[@]}" "$capture" >/dev/null 2>&1; done; } 2>&1 | awk '$1 == "user" { u = $2 } $1 == "sys" { s = $2 } END { print u + s }')
      packed=$( { time -p for _ in 1 2 3 4 5; do "$bvafix" -q -n clip "${options[@]}" "${pack[@]}" "$capture" >/dev/null 2>&1; done; } 2>&1 | awk '$1 == "user" { u = $2 } $1 == "sys" { s = $2 } END { print u + s }')
      printf '%-13s %-5s %-3s %8d %8d%1s %6.2f %6d %6.0f%s %6.0f%s %6.2f\n' "$(basename "$capture")" $form $error $raw $object "$mark" \
        "$(echo "$raw $object" | awk '{ print $1 / $2 }')" "$decoder" \
        "$(echo "$frame $channels" | awk '{ print $1 / $2 }')" "$mark" \
        "$(echo "$sample $channels" | awk '{ print $1 / $2 }')" "$mark" \
        "$(echo "$packed $plain" | awk '{ print ($2 > 0 ? $1 / $2 : 0) }')"
    done
  done
done
