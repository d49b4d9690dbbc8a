#!/usr/bin/env bash
# bvafix's BVH poses against an independent implementation: three.js's
# BVHLoader (the npm package, pinned by tests/bvh_three/package-lock.json)
# poses random skeletons with mixed rotation orders, position channels on
# inner joints and several roots, and every stored value must be within one
# fixed-point step of its world pose.
#
#   bvh_three_test.sh SOURCE_DIR BVAFIX
set -euo pipefail
source_dir=$1
bvafix=$2
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  if [ -n "${CI:-}" ]; then echo "FAILED: CI must have node and npm" >&2; exit 1; fi
  echo "node is not installed: skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$source_dir/tests/bvh_three/package.json" "$source_dir/tests/bvh_three/package-lock.json" \
  "$source_dir/tests/bvh_three/check.mjs" "$work/"
(cd "$work" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
mkdir "$work/cases"
node "$work/check.mjs" generate "$work/cases"
for capture in "$work"/cases/case*.bvh; do
  case $capture in *.three.bvh) continue ;; esac
  out=$(mktemp -d -p "$work")
  (cd "$out" && "$bvafix" -q "$capture") || { echo "FAILED: bvafix on $capture" >&2; exit 1; }
  cp "$out/motion.h" "${capture%.bvh}.motion.h"
done
node "$work/check.mjs" compare "$work/cases"
