#!/usr/bin/env bash
# Reproduces the figures of the README's "Performance" section:
# instructions per data line (callgrind), peak memory on a 100 MB capture
# (/usr/bin/time) and MB/s (bench_convert). Needs valgrind and GNU time.
#
#   bash bench/measure.sh
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
bin=build/bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$bin/bench/gen_bva" 10 3000 1 > "$work/small.bva"      # 30,000 data lines, 1.7 MB
"$bin/bench/gen_bva" 60 30000 1 > "$work/large.bva"     # 1,800,000 data lines, 99 MB

cd "$work"
instructions=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null \
  "$OLDPWD/$bin/bvafix" small.bva 2>&1 >/dev/null | sed -n 's/.*refs: *//p' | tr -d ,)
echo "instructions     $((instructions / 30000)) per data line (callgrind, 10 x 3000 frames)"
peak=$(/usr/bin/time -f %M "$OLDPWD/$bin/bvafix" large.bva 2>&1 >/dev/null | tail -n 1)
echo "peak memory      $peak KiB (bvafix on the 100 MB capture)"
md5sum motion.h mydat.c
"$OLDPWD/$bin/bench/bench_convert" large.bva 5
