#!/usr/bin/env bash
# Remakes doc/preview.png: the preview page of examples/walk.bva, segment 2
# at frame 7, as headless chromium draws it. Needs chromium and a built
# bvafix (cmake --preset default && cmake --build --preset default).
set -euo pipefail
cd "$(dirname "$0")/.."
bvafix=${BVAFIX:-build/bvafix}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp examples/walk.bva "$work/"
(cd "$work" && "$OLDPWD/$bvafix" -q --preview walk.html walk.bva)
chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --virtual-time-budget=3000 \
  --window-size=1000,1000 --screenshot="$work/preview.png" "file://$work/walk.html#segment=0&frame=12" 2>/dev/null
mv "$work/preview.png" doc/preview.png
echo "doc/preview.png remade"
