# Sourced by the package tests. classic NAME CAPTURE prints the classic
# table of CAPTURE, made by $bvafix: its name and counts, then every value,
# one a line.
classic() {
  local dir
  dir=$(mktemp -d -p "$work")
  (cd "$dir" && "$bvafix" -q "$2")
  local segments frames
  segments=$(sed -n 's/^#define TOTAL_SEGMENTS //p' "$dir/motion.h")
  frames=$(sed -n 's/^#define TOTAL_FRAMES //p' "$dir/motion.h")
  echo "$1 $segments $frames"
  tail -n +5 "$dir/motion.h" | grep -oE -- '-?[0-9]+'
}
