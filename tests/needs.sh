# Sourced by the test scripts: what a test needs and the machine may lack.
# Without it the test is skipped (status 77), except under CI, which must
# have everything, where it fails.

# needs_tools TOOL...: each TOOL on the PATH.
needs_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null && continue
    if [ -n "${CI:-}" ]; then echo "FAILED: CI must have $tool" >&2; exit 1; fi
    echo "$tool is not installed: skipped"
    exit 77
  done
}

# needs_captures: the real BVH captures of Debian's assimp-testmodels.
needs_captures() {
  [ -f /usr/share/assimp/models/BVH/01_01.bvh ] && return
  if [ -n "${CI:-}" ]; then echo "FAILED: CI must have assimp-testmodels" >&2; exit 1; fi
  echo "assimp-testmodels is not installed: skipped"
  exit 77
}
