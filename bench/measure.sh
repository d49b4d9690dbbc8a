#!/usr/bin/env bash
# Reproduces the figures of the README's "Performance" section: instructions
# per data line (callgrind) on three capture shapes, peak memory on a 100 MB
# capture (/usr/bin/time) and MB/s (bench_convert). Needs valgrind and GNU
# time.
#
#   bash bench/measure.sh
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
bin=$PWD/build/bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# 30,000 data lines each: two decimals, six decimals, and two with CRLF ends.
"$bin/bench/gen_bva" 10 3000 1 > two.bva
"$bin/bench/gen_bva" 10 3000 1 6 > six.bva
sed 's/$/\r/' two.bva > crlf.bva
"$bin/bench/gen_bva" 60 30000 1 > large.bva   # 1,800,000 data lines, 99 MB

for shape in two six crlf; do
  refs=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null \
    "$bin/bvafix" "$shape.bva" 2>&1 >/dev/null | sed -n 's/.*refs: *//p' | tr -d ,)
  printf 'instructions     %4d per data line, %s (callgrind, 10 x 3000 frames)\n' \
    $((refs / 30000)) "$shape"
done
peak=$(/usr/bin/time -f %M "$bin/bvafix" large.bva 2>&1 >/dev/null | tail -n 1)
echo "peak memory      $peak KiB (bvafix on the 100 MB capture)"
md5sum motion.h mydat.c
"$bin/bench/bench_convert" large.bva 5
