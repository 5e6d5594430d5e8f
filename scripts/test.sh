#!/usr/bin/env bash
# Builds and runs every test on a fresh Debian 12 machine:
#   1. the ThreadSanitizer build of the threaded tests,
#   2. the clang libFuzzer targets, each run briefly over its seed corpus,
#   3. the whole suite with AddressSanitizer and UndefinedBehaviorSanitizer,
#      under a virtual X display for the tests that open a window.
# Warnings are errors when CI is set. ZU_FUZZ_SECONDS sets each fuzzer's run time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)
werror=OFF
[ -n "${CI:-}" ] && werror=ON
common=(-G Ninja -DZU_WERROR="$werror" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g")

echo "== ThreadSanitizer build"
cmake -S . -B build/tsan "${common[@]}" -DZU_TSAN=ON -DZU_BENCH=OFF >/dev/null
cmake --build build/tsan -j "$jobs"
ctest --test-dir build/tsan -L tsan --output-on-failure -j "$jobs" --timeout 600

echo "== Fuzz targets"
# clang warns differently from gcc: the fuzz build does not turn warnings into errors.
CC=clang CXX=clang++ cmake -S . -B build/fuzz "${common[@]}" -DZU_WERROR=OFF -DZU_FUZZ=ON -DZU_BENCH=OFF >/dev/null
cmake --build build/fuzz -j "$jobs"
shopt -s nullglob
for corpus_list in build/fuzz/fuzz/*.corpus; do
  name=$(basename "$corpus_list" .corpus)
  work=$(mktemp -d)
  # libFuzzer writes new inputs into its first folder: keep the seeds read-only.
  # The list is written without a final line end, so read reports end of file.
  IFS=';' read -r -a seeds < "$corpus_list" || true
  echo "-- $name"
  if ! "build/fuzz/fuzz/$name" -max_total_time="${ZU_FUZZ_SECONDS:-30}" -timeout=10 -rss_limit_mb=2048 \
      "$work" "${seeds[@]}" >"$work.log" 2>&1; then
    tail -n 80 "$work.log"
    echo "fuzz target $name failed"
    exit 1
  fi
  tail -n 1 "$work.log"
  rm -rf "$work" "$work.log"
done

echo "== Test suite (AddressSanitizer, UndefinedBehaviorSanitizer)"
cmake -S . -B build/test "${common[@]}" -DZU_SANITIZE=ON >/dev/null
cmake --build build/test -j "$jobs"
xvfb-run -a -s "-screen 0 1300x768x24" \
  ctest --test-dir build/test --output-on-failure -j "$jobs" --timeout 900
