#!/usr/bin/env bash
# Builds the project in tests/consumer as a user of bvafix would: against the
# package installed into a scratch prefix ("package"), or with bvafix built
# from its sources through FetchContent ("fetch"). Runs the program it makes
# and compares the clips with the classic tables of the same captures; then
# checks what a rebuild converts again, and that a conversion that fails
# fails the build.
#
#   consumer_test.sh SOURCE_DIR BUILD_DIR package|fetch
set -euo pipefail
source_dir=$1
build_dir=$2
mode=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

cp -r "$source_dir/tests/consumer" "$work/consumer"
cp "$source_dir/examples/walk.bva" "$work/consumer/captures/"
captures=$work/consumer/captures

if [ "$mode" = package ]; then
  cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
  for f in bin/bvafix lib/cmake/bvafix/bvafixConfig.cmake lib/cmake/bvafix/bvafixConfigVersion.cmake \
    lib/cmake/bvafix/bvafixTargets.cmake lib/cmake/bvafix/bvafixMotion.cmake share/man/man1/bvafix.1.gz share/doc/bvafix/copyright; do
    [ -f "$work/prefix/$f" ] || fail "the install has no $f"
  done
  configure=(-DCMAKE_PREFIX_PATH="$work/prefix")
  bvafix=$work/prefix/bin/bvafix
  # The installed binary reports typos in a servo profile (its parser's
  # errors reach the message; none aborts the program).
  for typo in 'rate_hz = 50 50' 'rate_hz = 5O' 'x = "open' 'x = 1e' 'a = [1,' '[servo' 'x = 0o9'; do
    printf '%s\n' "$typo" >"$work/p.toml"
    status=0
    (cd "$work" && "$bvafix" -q -n m --servo p.toml "$source_dir/examples/walk.bva") 2>"$work/err" ||
      status=$?
    [ "$status" = 2 ] && grep -q '^bvafix: p.toml:1: error: ' "$work/err" ||
      fail "the installed bvafix gives status $status on '$typo': $(cat "$work/err")"
  done
else
  configure=(-DBVAFIX_SOURCE_DIR="$source_dir")
  bvafix=$work/build/_deps/bvafix-build/bvafix
fi

build() {
  cmake --build "$work/build" >"$work/log" 2>&1
}
converted() {
  grep -o "Converting captures/[a-z]*.bva" "$work/log" | sort | tr '\n' ' ' || true
}

cmake -S "$work/consumer" -B "$work/build" -G Ninja "${configure[@]}" >"$work/log" 2>&1 ||
  { cat "$work/log"; fail "configure"; }
build || { cat "$work/log"; fail "first build"; }
[ "$(converted)" = "Converting captures/run.bva Converting captures/walk.bva " ] ||
  fail "first build converted: $(converted)"

source "$source_dir/tests/classic_tables.sh"
check_values() {
  "$work/build/play" >"$work/played" || fail "the program did not run"
  { classic walk "$captures/walk.bva"; classic run_clip "$captures/run.bva"; } >"$work/expected"
  cmp -s "$work/played" "$work/expected" || {
    diff "$work/played" "$work/expected" | head
    fail "the program's clips differ from the classic tables"
  }
}
check_values

# Nothing changed: nothing is converted.
build || fail "second build"
[ -z "$(converted)" ] || fail "an unchanged build converted: $(converted)"

# A changed capture is converted again, and only it.
sed -i 's/^0.00\t31.00/0.50\t31.00/' "$captures/run.bva"
build || fail "build after a change"
[ "$(converted)" = "Converting captures/run.bva " ] || fail "after a change: $(converted)"
check_values

# A newer bvafix converts both again.
if [ "$mode" = package ]; then
  touch "$bvafix"
  build || fail "build after bvafix changed"
  [ "$(converted)" = "Converting captures/run.bva Converting captures/walk.bva " ] ||
    fail "after bvafix changed: $(converted)"
fi

# With STRICT, a capture that converts only with warnings fails the build and
# leaves the previous module.
module=$(find "$work/build" -name run_clip.c)
before=$(md5sum <"$module")
sed -i 's/^0.50\t31.00/600.00\t31.00/' "$captures/run.bva"
if build; then fail "a damaged capture under STRICT built"; fi
grep -q "value out of the 16-bit range" "$work/log" || fail "the build log has no warning"
[ "$(md5sum <"$module")" = "$before" ] || fail "the failed conversion changed run_clip.c"
echo "consumer ($mode): ok"
