#!/usr/bin/env bash
# bvafix_add_motion as a library project uses it: captures whose paths hold
# ';', spaces and non-ASCII characters, converted into a static library that
# passes the headers on to the program that links it, with OPTIONS and
# default names that C keeps for itself (int, 01_01); an edited capture is converted
# again; two captures of one name are a clear configure error.
#
#   motion_function_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
odd="cap;tures dir/wälk 2.bva"
mkdir -p "$work/project/cap;tures dir" "$work/project/other"
cp "$source_dir/examples/walk.bva" "$work/project/other/jump.bva"
cp "$source_dir/examples/walk.bva" "$work/project/$odd"
cp "$source_dir/tests/consumer/captures/run.bva" "$work/project/int.bva"
cp "$source_dir/examples/walk.bva" "$work/project/01_01.bva"
cat >"$work/project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(library_of_clips LANGUAGES C)
include(FetchContent)
FetchContent_Declare(bvafix SOURCE_DIR "$source_dir")
FetchContent_MakeAvailable(bvafix)
add_library(clips STATIC)
bvafix_add_motion(TARGET clips CAPTURE "$odd" NAME walk OPTIONS --progmem)
bvafix_add_motion(TARGET clips CAPTURE int.bva)
bvafix_add_motion(TARGET clips NAME bank CAPTURES int.bva jump=other/jump.bva 01_01.bva OPTIONS --fps 15)
bvafix_add_motion(TARGET clips CAPTURE 01_01.bva)
add_executable(play main.c)
target_link_libraries(play PRIVATE clips)
if(SAME_NAME)
  bvafix_add_motion(TARGET clips CAPTURE other/int.bva)
endif()
CMAKE
cat >"$work/project/main.c" <<'C'
#include <stdio.h>
#include "bank.h"
#include "int_motion.h"
#include "motion_01_01.h"
#include "walk.h"
int main(void) {
  printf("%d %d %d %d\n", WALK_FRAMES, WALK_AT(1, 2, 3), INT_MOTION_SEGMENTS, int_motion[0][0][0]);
  printf("%s %s %d %ld\n", bank_clips[0].name, bank_clips[1].name, BANK_JUMP_FRAMES,
         (long)BANK_JUMP_FRAME_TIME_US);
  printf("%s %d %d\n", bank_clips[2].name, BANK_CLIP_01_01_FRAMES, MOTION_01_01_FRAMES);
  return 0;
}
C
build=$work/build
cmake -S "$work/project" -B "$build" -G Ninja >"$work/log" 2>&1 || { cat "$work/log"; fail "configure"; }
cmake --build "$build" >"$work/log" 2>&1 || { cat "$work/log"; fail "build"; }
bvafix=$build/_deps/bvafix-build/bvafix
source "$source_dir/tests/classic_tables.sh"
# The value at segment 1, frame 2, channel 3 of walk, and the first of int.
classic walk "$work/project/$odd" >"$work/walk.values"
classic int "$work/project/int.bva" >"$work/int.values"
expected="30 $(sed -n "$(((1 * 30 + 2) * 6 + 3 + 2))p" "$work/walk.values") $(head -1 "$work/int.values" | cut -d' ' -f2) $(sed -n 2p "$work/int.values")"
"$build/play" >"$work/played" || fail "the program did not run"
expected="$expected
int jump 15 66667
clip_01_01 15 30"
[ "$(cat "$work/played")" = "$expected" ] || fail "played $(cat "$work/played"), expected $expected"
grep -q "#define WALK_PROGMEM PROGMEM" "$build/bvafix_motion/clips/walk.h" || fail "OPTIONS were not passed"

# The edited capture, and only it, is converted again.
cmake --build "$build" >"$work/log" 2>&1
grep -q Converting "$work/log" && fail "an unchanged build converted"
sed -i 's/^0.00\t31.00/0.50\t31.00/' "$work/project/$odd"
cmake --build "$build" >"$work/log" 2>&1 || { cat "$work/log"; fail "rebuild"; }
[ "$(grep -c Converting "$work/log")" = 1 ] && grep -q "Converting $odd" "$work/log" ||
  { cat "$work/log"; fail "the edited capture was not converted again, alone"; }
# An edited capture of a bank converts the bank again.
touch "$work/project/other/jump.bva"
cmake --build "$build" >"$work/log" 2>&1 || { cat "$work/log"; fail "rebuild of the bank"; }
grep -q "Converting bank to bank.c" "$work/log" || { cat "$work/log"; fail "the bank was not converted again"; }

# One name from two folders: a configure error that asks for NAME.
cp "$work/project/int.bva" "$work/project/other/int.bva"
if cmake -S "$work/project" -B "$work/build2" -G Ninja -DSAME_NAME=ON >"$work/log" 2>&1; then
  fail "two captures of one name configured"
fi
grep -q "would both make the" "$work/log" && grep -q "NAME" "$work/log" || { cat "$work/log"; fail "message"; }
echo "bvafix_add_motion: ok"
