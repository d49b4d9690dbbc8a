#!/usr/bin/env bash
# Every form of module, content x storage x bank, small and beyond 32 KB,
# compiles clean under the strictest warnings with every compiler it is
# meant for: gcc and clang as C89, g++ as C++98, avr-gcc for the ATmega328P
# and the ATmega2560, arm-none-eabi-gcc for the Cortex-M0 and M3. Each
# module is compiled with a file that uses its header's macros, so the
# header's text is checked where a user's code expands it. On the host every
# value of every form reads as the plain module's of the same content.
#
#   generated_c_test.sh BVAFIX SOURCE_DIR
set -euo pipefail
bvafix=$1
source_dir=$2
captures=/usr/share/assimp/models/BVH
source "$source_dir/tests/needs.sh"
needs_tools avr-gcc arm-none-eabi-gcc clang
needs_captures
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
flags="-Os -pedantic -Wall -Wextra -Wconversion -Wsign-conversion -Wcast-qual -Wmissing-prototypes -Werror"

cp "$source_dir/examples/walk.bva" walk.bva
# Three segments of 2,000 frames: 72,000 bytes, in parts with --progmem.
awk 'BEGIN {
  for (s = 0; s < 3; ++s) {
    printf "Segment: S%d\nFrames: 2000\nFrame Time: 0.01\nXTRAN YTRAN ZTRAN XROT YROT ZROT\nINCHES DEGREES\n", s
    for (f = 0; f < 2000; ++f) printf "%d %d -%d %d %d -%d\n", (f * 7 + s) % 300, f % 50, s, (f * 13) % 720, f % 360, (f * 3) % 400
  }
}' >long.bva
servos='[[servo]]
name = "neck"
segment = "Neck"
channel = "YROT"
center_us = 1500
us_per_unit = 10
min_us = 1000
max_us = 2000
max_speed = 200
[[servo]]
name = "hips"
segment = "Hips"
channel = "XTRAN"
center_us = 1500
us_per_unit = -4
min_us = 1000
max_us = 2000'
printf 'rate_hz = 50\n%s\n' "$servos" >small.toml
printf 'rate_hz = 20000\n%s\n' "$servos" >large.toml

# A user's file for a pose module: every macro of the header in use.
cat >poses.c <<'C'
#include "m.h"
int16_t first(void);
int16_t first(void) {
#ifdef M_CLIPS
  return (int16_t)(M_CLIP_AT(0, 0, 0, 0) + M_A_AT(0, 0, 3) + (int16_t)M_A_FRAMES);
#else
  return (int16_t)(M_AT(0, 0, 0) + M_AT(M_SEGMENTS - 1, M_FRAMES - 1, 5) + (int16_t)M_FRAMES);
#endif
}
C
cat >servos.c <<'C'
#include "m.h"
uint16_t first(void);
uint16_t first(void) {
#ifdef M_A_SERVO_FRAMES
  return (uint16_t)(M_A_SERVO_AT(0, 0) + M_A_SERVO_AT(M_A_SERVO_FRAMES - 1, M_SERVOS - 1));
#else
  return (uint16_t)(M_SERVO_AT(0, 0) + M_SERVO_AT(M_SERVO_FRAMES - 1, M_SERVOS - 1));
#endif
}
C

# The compilers: name, command. The ATmega328P holds no module beyond its
# 32 KB of flash, and neither AVR makes an object of more than 32,767
# bytes without --progmem.
compilers=(
  "gcc|gcc -std=c89"
  "clang|clang -std=c89"
  "g++|g++ -x c++ -std=c++98"
  "atmega328p|avr-gcc -mmcu=atmega328p -std=c89"
  "atmega2560|avr-gcc -mmcu=atmega2560 -std=c89"
  "cortex-m0|arm-none-eabi-gcc -mcpu=cortex-m0 -mthumb -std=c89"
  "cortex-m3|arm-none-eabi-gcc -mcpu=cortex-m3 -mthumb -std=c89"
)
for content in world local servo; do
  for storage in "" --progmem --compress "--max-error 3" "--progmem --compress" "--progmem --max-error 3"; do
    for size in small large; do
      for bank in one bank; do
        case $content/$size in
          world/small) options=() input=walk.bva user=poses.c ;;
          world/large) options=() input=long.bva user=poses.c ;;
          local/small) options=(--local --fps 3) input=$captures/01_01.bvh user=poses.c ;;
          local/large) options=(--local --fps 30) input=$captures/01_01.bvh user=poses.c ;;
          servo/small) options=(--servo "$PWD/small.toml") input=walk.bva user=servos.c ;;
          servo/large) options=(--servo "$PWD/large.toml") input=walk.bva user=servos.c ;;
        esac
        tag=${storage:-plain}
        tag=${tag//--max-error /e}
        tag=${tag//--/}
        tag=${tag// /_}
        dir=$content-$tag-$size-$bank
        mkdir "$dir"
        inputs=("$PWD/$input")
        [ "$input" = "${input#/}" ] || inputs=("$input")
        [ $bank = bank ] && inputs=("a=${inputs[0]}" "b=${inputs[0]}")
        # shellcheck disable=SC2086
        (cd "$dir" && "$bvafix" -q -n m $storage "${options[@]}" "${inputs[@]}" 2>/dev/null) ||
          fail "bvafix $storage ${options[*]} ${inputs[*]}"
        cp "$user" "$dir/user.c"
        for entry in "${compilers[@]}"; do
          name=${entry%%|*}
          case $name/$size/$storage in
            atmega328p/large/*) continue ;;
            atmega*/large/--compress | atmega*/large/--max-error*) continue ;;
            atmega*/large/) continue ;;
          esac
          # Large modules on the host compilers: gcc only, as C89 and C++98.
          [ $size = large ] && [ "$name" = clang ] && continue
          [ $size = large ] && [ "$name" = cortex-m0 ] && continue
          echo "$dir|$name|${entry#*|}"
        done
      done
    done
  done
done >jobs.txt
# Two compilers at a time; each job's errors kept in its folder.
run() {
  IFS='|' read -r dir name command <<<"$1"
  # shellcheck disable=SC2086
  (cd "$dir" && $command $flags -c m.c -o "m-$name.o" && $command $flags -c user.c -o "user-$name.o") \
    >"$dir/$name.err" 2>&1 || echo "$dir $name"
}
export -f run
export flags
xargs -P 2 -I{} bash -c 'run "$@"' _ {} <jobs.txt >failed.txt
if [ -s failed.txt ]; then
  while read -r dir name; do
    echo "--- $dir, $name:" >&2
    grep -m 3 -E 'error|Error' "$dir/$name.err" >&2 || head -5 "$dir/$name.err" >&2
  done <failed.txt
  fail "$(wc -l <failed.txt) of $(wc -l <jobs.txt) compilations"
fi

# Every value of every form, read on the host through the header's reader,
# equals the plain module's of the same content (within E when packed with
# --max-error E).
cat >dump.c <<'C'
#include <stdio.h>
#include "m.h"
int main(void) {
  long f, k;
#if defined(M_A_SERVO_FRAMES)
  for (f = 0; f < M_A_SERVO_FRAMES; ++f)
    for (k = 0; k < M_SERVOS; ++k) printf("%u\n", (unsigned)M_A_SERVO_AT(f, k));
#elif defined(M_SERVO_FRAMES)
  for (f = 0; f < M_SERVO_FRAMES; ++f)
    for (k = 0; k < M_SERVOS; ++k) printf("%u\n", (unsigned)M_SERVO_AT(f, k));
#elif defined(M_CLIPS)
  for (k = 0; k < M_A_SEGMENTS * 6; ++k)
    for (f = 0; f < M_A_FRAMES; ++f) printf("%d\n", (int)M_A_AT((int)(k / 6), (int)f, (int)(k % 6)));
#else
  for (k = 0; k < M_SEGMENTS * 6; ++k)
    for (f = 0; f < M_FRAMES; ++f) printf("%d\n", (int)M_AT((int)(k / 6), (int)f, (int)(k % 6)));
#endif
  return 0;
}
C
compared=0
for dir in */; do
  dir=${dir%/}
  (cd "$dir" && gcc -std=c89 -I. -o dump ../dump.c m.c && ./dump >values.txt) || fail "dump of $dir"
done
for dir in */; do
  dir=${dir%/}
  IFS=- read -r content tag size bank <<<"$dir"
  [ "$tag" = plain ] && continue
  plain=$content-plain-$size-$bank
  tolerance=0
  case $tag in *e[0-9]*) tolerance=${tag##*e} ;; esac
  paste "$plain/values.txt" "$dir/values.txt" | awk -v t="$tolerance" -v d="$dir" '
    { n++; e = $1 - $2; if (e < 0) e = -e; if (e > t) { bad++; if (bad < 4) print d ": value " n ": " $1 " and " $2 } }
    END { if (n == 0 || bad) exit 1 }' || fail "$dir differs from $plain"
  [ "$(wc -l <"$plain/values.txt")" = "$(wc -l <"$dir/values.txt")" ] || fail "$dir has other counts than $plain"
  compared=$((compared + 1))
done
echo "generated C: $(wc -l <jobs.txt) compilations clean; $compared forms read as the plain module"
