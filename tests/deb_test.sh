#!/usr/bin/env bash
# cpack makes a .deb that holds the binary, the gzipped man page, the
# copyright and changelog files and the CMake package; the binary in it
# runs (and reports a typo in a servo profile), the dependency on the C library is versioned, and lintian finds no
# error.
#
#   deb_test.sh BUILD_DIR
set -euo pipefail
build_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build_dir" && cpack -G DEB -B "$work" >"$work/log" 2>&1) || { cat "$work/log"; exit 1; }
deb=$(ls "$work"/bvafix_*.deb)
dpkg-deb -c "$deb" | awk '{print $6}' >"$work/contents"
for f in ./usr/bin/bvafix ./usr/share/man/man1/bvafix.1.gz ./usr/share/doc/bvafix/copyright \
  ./usr/share/doc/bvafix/changelog.gz ./usr/lib/cmake/bvafix/bvafixConfig.cmake \
  ./usr/lib/cmake/bvafix/bvafixConfigVersion.cmake ./usr/lib/cmake/bvafix/bvafixTargets.cmake \
  ./usr/lib/cmake/bvafix/bvafixMotion.cmake; do
  grep -qx -- "$f" "$work/contents" || { echo "FAILED: the .deb has no $f" >&2; exit 1; }
done
[ "$(dpkg-deb -f "$deb" Package)" = bvafix ] || { echo "FAILED: package name" >&2; exit 1; }
dpkg-deb -x "$deb" "$work/root"
"$work/root/usr/bin/bvafix" --version | grep -q '^bvafix ' || { echo "FAILED: the packaged bvafix" >&2; exit 1; }
# The packaged binary reports a typo in a servo profile (its parser's errors
# must reach the message, not abort the program).
printf 'rate_hz = 50 50\n' >"$work/p.toml"
status=0
(cd "$work" && ./root/usr/bin/bvafix -q -n m --servo p.toml "$(dirname "$0")/../examples/walk.bva") \
  2>"$work/err" || status=$?
[ "$status" = 2 ] && grep -q '^bvafix: p.toml:1: error: ' "$work/err" ||
  { echo "FAILED: a profile typo gives status $status: $(cat "$work/err")" >&2; exit 1; }
dpkg-deb -f "$deb" Depends | grep -qE 'libc6 \(>= [0-9.]+\)' ||
  { echo "FAILED: no versioned dependency: $(dpkg-deb -f "$deb" Depends)" >&2; exit 1; }
if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" >"$work/lintian" 2>&1 || { cat "$work/lintian"; echo "FAILED: lintian" >&2; exit 1; }
elif [ -n "${CI:-}" ]; then
  echo "FAILED: CI must have lintian" >&2
  exit 1
fi
echo "deb: ok"
