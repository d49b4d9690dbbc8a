#!/usr/bin/env bash
# cpack makes a .deb that holds the binary, the man page and the CMake
# package; the binary in it runs.
#
#   deb_test.sh BUILD_DIR
set -euo pipefail
build_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build_dir" && cpack -G DEB -B "$work" >"$work/log" 2>&1) || { cat "$work/log"; exit 1; }
deb=$(ls "$work"/bvafix_*.deb)
dpkg-deb -c "$deb" | awk '{print $6}' >"$work/contents"
for f in ./usr/bin/bvafix ./usr/share/man/man1/bvafix.1 ./usr/lib/cmake/bvafix/bvafixConfig.cmake \
  ./usr/lib/cmake/bvafix/bvafixConfigVersion.cmake ./usr/lib/cmake/bvafix/bvafixTargets.cmake \
  ./usr/lib/cmake/bvafix/bvafixMotion.cmake; do
  grep -qx -- "$f" "$work/contents" || { echo "FAILED: the .deb has no $f" >&2; exit 1; }
done
[ "$(dpkg-deb -f "$deb" Package)" = bvafix ] || { echo "FAILED: package name" >&2; exit 1; }
dpkg-deb -x "$deb" "$work/root"
"$work/root/usr/bin/bvafix" --version | grep -q '^bvafix ' || { echo "FAILED: the packaged bvafix" >&2; exit 1; }
echo "deb: ok"
