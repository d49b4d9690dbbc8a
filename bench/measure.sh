#!/usr/bin/env bash
# Reproduces the figures of the README's "Performance" section: instructions
# per data line (callgrind) on three capture shapes and the options' ratios,
# BVH per joint-frame, peak memory on a 100 MB capture (/usr/bin/time), wall
# time against the I/O floor (bench/io_floor), and MB/s (bench_convert).
# Needs valgrind, GNU time and bc.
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
# The options against the plain run, on the two-decimal shape.
plain=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$bin/bvafix" two.bva 2>&1 >/dev/null |
  sed -n 's/.*refs: *//p' | tr -d ,)
segments=$(seq -s, 0 9 | sed 's/[0-9]*/Bone&/g')
for option in --round "--segments $segments" --report "--preview page.html"; do
  # shellcheck disable=SC2086
  refs=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$bin/bvafix" $option two.bva 2>&1 \
    >/dev/null | sed -n 's/.*refs: *//p' | tr -d ,)
  printf 'option           %s: %d per data line, %s x the plain run\n' "${option%% *}" \
    $((refs / 30000)) "$(echo "scale=2; $refs / $plain" | bc)"
done

# BVH: instructions per joint-frame on 60 joints x 3,000 frames, against the
# BVA path's per data line.
"$bin/bench/gen_bvh" 60 3000 > chain.bvh
refs=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$bin/bvafix" -q chain.bvh 2>&1 \
  >/dev/null | sed -n 's/.*refs: *//p' | tr -d ,)
printf 'bvh              %d per joint-frame, %s x the BVA data line\n' $((refs / 180000)) \
  "$(echo "scale=2; ($refs / 180000) / ($plain / 30000)" | bc)"
bvhpeak=$(/usr/bin/time -f %M "$bin/bvafix" -q chain.bvh 2>&1 >/dev/null | tail -n 1)
echo "bvh peak memory  $bvhpeak KiB (the table is $((60 * 3000 * 12 / 1024)) KiB as int16_t)"

for option in "" --report "--preview page.html" "-n clip --report --preview page.html"; do
  # shellcheck disable=SC2086
  peak=$(/usr/bin/time -f %M "$bin/bvafix" $option large.bva 2>&1 >/dev/null | tail -n 1)
  echo "peak memory      $peak KiB (bvafix ${option:-plain} on the 100 MB capture)"
done
# Packing holds the table (2 bytes a value; 12 with --report) and its packed
# bytes, and writes the C text as it makes it: peak memory over the plain
# module run's, per value of the table, and CPU (user and system) against it.
values=$((60 * 30000 * 6))
module() { /usr/bin/time -f "%M %U %S" "$bin/bvafix" -q "$@" large.bva 2>&1 >/dev/null | tail -n 1; }
read -r base_peak base_user base_sys <<<"$(module -n clip)"
for option in --compress "--max-error 4" "--compress --report"; do
  # shellcheck disable=SC2086
  read -r peak user sys <<<"$(module -n clip $option)"
  printf 'packing          %s: peak %d KiB, %s bytes a value over the plain module, CPU %sx\n' \
    "$option" "$peak" "$(echo "scale=2; ($peak - $base_peak) * 1024 / $values" | bc)" \
    "$(echo "scale=2; ($user + $sys) / ($base_user + $base_sys)" | bc)"
done
rm -f clip.h clip.c clip.check.txt page.html

# Wall time on the 100 MB capture against the I/O floor (bench/io_floor:
# the input read once and the outputs' bytes written, nothing converted),
# one thread and two: medians of 5 runs taken in turn.
"$bin/bvafix" large.bva >/dev/null
table=$(stat -c %s motion.h)
check=$(stat -c %s mydat.c)
for run in 1 2 3 4 5; do
  for what in floor one two; do
    start=$(date +%s%N)
    case $what in
      floor) "$bin/bench/io_floor" large.bva "$table" "$check" ;;
      one) "$bin/bvafix" --threads 1 large.bva >/dev/null ;;
      two) "$bin/bvafix" --threads 2 large.bva >/dev/null ;;
    esac
    echo "$what $((($(date +%s%N) - start) / 1000000))" >>walls
  done
done
median() { grep "^$1 " walls | cut -d' ' -f2 | sort -n | sed -n 3p; }
floor=$(median floor)
printf 'wall time        floor %d ms; one thread %d ms (%sx); two threads %d ms (%sx)\n' "$floor" \
  "$(median one)" "$(echo "scale=2; $(median one) / $floor" | bc)" \
  "$(median two)" "$(echo "scale=2; $(median two) / $floor" | bc)"
md5sum motion.h mydat.c
"$bin/bench/bench_convert" large.bva 5
