#!/usr/bin/env bash
# Compiles every header under src/ on its own, with only src/ and the system
# include folders on the path (those of the Debian packages whose headers a
# library's interface uses: ImGui, the polygon clipper), so that a header that
# leans on what its includer happened to include first is found.
#   scripts/check-headers.sh [compiler]     (default c++; 4 headers at a time)
set -euo pipefail
cd "$(dirname "$0")/.."
export CXX_CHECK=${1:-c++}
check() {
  local log
  log=$(mktemp)
  if ! echo "#include \"${1#src/}\"" | "$CXX_CHECK" -std=c++20 -fsyntax-only -Isrc -isystem /usr/include/imgui \
      -isystem /usr/include/polyclipping -x c++ - >"$log" 2>&1; then
    echo "== $1 does not compile on its own:"
    head -n 5 "$log"
    rm -f "$log"
    return 1
  fi
  rm -f "$log"
}
export -f check
find src -name '*.h' | sort | xargs -P 4 -I{} bash -c 'check "$1"' _ {}
echo "every header compiles on its own"
