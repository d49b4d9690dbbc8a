#!/usr/bin/env bash
# Cross-compiles tests/embedded for a Cortex-M3 with arm-none-eabi, against
# the installed package ("package") or with bvafix through FetchContent
# ("fetch", which then builds bvafix for the build machine), runs it on the
# LM3S6965 that qemu-system-arm emulates, and compares every value it prints
# with the classic tables of the same captures. The tables must lie in flash.
#
#   embedded_test.sh SOURCE_DIR BUILD_DIR package|fetch
set -euo pipefail
source_dir=$1
build_dir=$2
mode=$3

for tool in arm-none-eabi-gcc qemu-system-arm; do
  if ! command -v "$tool" >/dev/null; then
    if [ -n "${CI:-}" ]; then echo "FAILED: CI must have $tool" >&2; exit 1; fi
    echo "$tool is not installed: skipped"
    exit 77
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
cp -r "$source_dir/tests/embedded" "$work/firmware"
mkdir "$work/firmware/captures"
cp "$source_dir/examples/walk.bva" "$source_dir/tests/consumer/captures/run.bva" "$work/firmware/captures/"
toolchain=$work/firmware/arm-none-eabi.cmake

if [ "$mode" = package ]; then
  cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
  configure=(-DCMAKE_PREFIX_PATH="$work/prefix")
  bvafix=$work/prefix/bin/bvafix
else
  configure=(-DBVAFIX_SOURCE_DIR="$source_dir")
  bvafix=$work/build/_deps/bvafix-build/host/bvafix
fi
# No bvafix on the PATH: the fetched one must be built for this machine.
cmake -S "$work/firmware" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  "${configure[@]}" >"$work/log" 2>&1 || { cat "$work/log"; fail "configure"; }
cmake --build "$work/build" >"$work/log" 2>&1 || { cat "$work/log"; fail "build"; }
elf=$work/build/firmware.elf
file "$elf" | grep -q "ARM" || fail "firmware.elf is not an ARM program"

timeout 60 qemu-system-arm -M lm3s6965evb -display none -serial null -monitor none \
  -semihosting-config enable=on,target=native -kernel "$elf" >"$work/played" 2>"$work/qemu.log" ||
  { cat "$work/qemu.log"; fail "the firmware did not run to its end under qemu"; }

source "$source_dir/tests/classic_tables.sh"
{ classic walk "$source_dir/examples/walk.bva"; classic run_clip "$source_dir/tests/consumer/captures/run.bva"; } >"$work/expected"
sed '/^samples$/,$d' "$work/played" >"$work/tables"
cmp -s "$work/tables" "$work/expected" || {
  diff "$work/tables" "$work/expected" | head
  fail "the values played on the emulated Cortex-M3 differ from the classic tables"
}

# The same program on the host, with the modules this bvafix makes there:
# every pose sampled between frames agrees with the Cortex-M3's.
mkdir "$work/host"
(cd "$work/host" && "$bvafix" -q -n walk "$work/firmware/captures/walk.bva" &&
  "$bvafix" -q --progmem -n run_clip "$work/firmware/captures/run.bva" &&
  "$bvafix" -q --max-error 4 -n run_packed "$work/firmware/captures/run.bva" &&
  "$bvafix" -q --progmem --servo "$work/firmware/servos.toml" -n puppet \
    "$work/firmware/captures/run.bva") || fail "bvafix on the host"
cc -std=c99 -I"$work/host" -o "$work/host/play" "$work/firmware/main.c" "$work/host/walk.c" \
  "$work/host/run_clip.c" "$work/host/run_packed.c" "$work/host/puppet.c" || fail "the host build"
"$work/host/play" >"$work/host.txt"
grep -q '^samples$' "$work/played" || fail "the firmware printed no samples"
cmp -s "$work/played" "$work/host.txt" || {
  diff "$work/played" "$work/host.txt" | head
  fail "the poses sampled on the emulated Cortex-M3 differ from the host's"
}

# The tables lie in flash (below 0x20000000, where RAM begins).
packed=$(grep '^packed within' "$work/played") || fail "the firmware played no packed clip"
worst=$(echo "$packed" | awk '{ print $3 }')
[ "$worst" -le 4 ] || fail "the packed clip on the Cortex-M3: $packed"

grep -q '^servos outside their limits 0$' "$work/played" ||
  fail "the servo pulses on the Cortex-M3 passed their limits"

for table in walk run_clip run_packed_pk0 puppet_servo; do
  address=$(arm-none-eabi-nm "$elf" | awk -v t="$table" '$3 == t { print $1 }')
  [ -n "$address" ] || fail "no symbol $table"
  [ $((16#$address)) -lt $((16#20000000)) ] || fail "$table lies in RAM at 0x$address"
done
# The module is made again when its servo profile changes.
sed -i 's/^max_us = 2000$/max_us = 1900/' "$work/firmware/servos.toml"
cmake --build "$work/build" >"$work/log" 2>&1 || { cat "$work/log"; fail "the build after the profile changed"; }
grep -rqs --include=puppet.h '^#define PUPPET_SERVO_HEAD_PAN_MAX 1900$' "$work/build" ||
  fail "a changed servo profile did not make the module again"
echo "embedded ($mode): ok"
