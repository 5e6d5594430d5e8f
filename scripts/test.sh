#!/usr/bin/env bash
# Builds and runs every test on a fresh Debian 12 machine, after checking
# that every header of src/ compiles on its own (scripts/check-headers.sh) and
# that the layers of src/ run one way (scripts/check-layers.sh):
#   1. the ThreadSanitizer build of the threaded tests,
#   2. the clang libFuzzer targets over their seed corpora, side by side on
#      the cores, the file readers for minutes (about 8 minutes of wall time),
#   3. the whole suite with AddressSanitizer and UndefinedBehaviorSanitizer,
#      under a virtual X display for the tests that open a window.
# Warnings are errors when CI is set, and a test that cannot run fails rather
# than skips. ZU_FUZZ_BUDGET sets the fuzzing wall time, ZU_FUZZ_SECONDS each
# file reader's run time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)
werror=OFF
[ -n "${CI:-}" ] && werror=ON
common=(-G Ninja -DZU_WERROR="$werror" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g")

echo "== Headers, each compiled on its own"
bash scripts/check-headers.sh
echo "== Layers"
bash scripts/check-layers.sh

echo "== ThreadSanitizer build"
cmake -S . -B build/tsan "${common[@]}" -DZU_TSAN=ON -DZU_BENCH=OFF >/dev/null
cmake --build build/tsan -j "$jobs"
ctest --test-dir build/tsan -L tsan --output-on-failure -j "$jobs" --timeout 600

echo "== Fuzz targets"
# clang warns differently from gcc: the fuzz build does not turn warnings into errors.
CC=clang CXX=clang++ cmake -S . -B build/fuzz "${common[@]}" -DZU_WERROR=OFF -DZU_FUZZ=ON -DZU_BENCH=OFF >/dev/null
cmake --build build/fuzz -j "$jobs"
# The targets that read files get most of the time, all targets run side by
# side on the cores: ZU_FUZZ_BUDGET seconds of wall time in all (8 minutes
# by default), of which each other target has ZU_FUZZ_SHORT_SECONDS.
readers="fuzz_dxf_import fuzz_program_load fuzz_gcode_load fuzz_gcdom_archive fuzz_segment_archive"
readers+=" fuzz_InputArchive fuzz_ParameterText"
budget=${ZU_FUZZ_BUDGET:-480}
short=${ZU_FUZZ_SHORT_SECONDS:-30}
shopt -s nullglob
# The long runs start first and the short ones fill the cores after them, so
# the stage ends within the budget on any number of cores.
readerLists=()
otherLists=()
for corpus_list in build/fuzz/fuzz/*.corpus; do
  if [[ " $readers " == *" $(basename "$corpus_list" .corpus) "* ]]; then
    readerLists+=("$corpus_list")
  else
    otherLists+=("$corpus_list")
  fi
done
lists=("${readerLists[@]}" "${otherLists[@]}")
nreaders=${#readerLists[@]}
nshort=${#otherLists[@]}
# A run takes about a second more than its own time (start, seed loading,
# exit); no core may have more readers in a row than the budget holds.
overhead=2
long=$(( (budget * jobs - nshort * (short + overhead)) / (nreaders > 0 ? nreaders : 1) - overhead ))
rounds=$(( (nreaders + jobs - 1) / jobs ))
[ "$rounds" -gt 0 ] && [ "$long" -gt $(( budget / rounds - overhead )) ] && long=$(( budget / rounds - overhead ))
[ "$long" -lt "$short" ] && long=$short
[ "$long" -gt 600 ] && long=600
[ -n "${ZU_FUZZ_SECONDS:-}" ] && long=$ZU_FUZZ_SECONDS
export long short readers
run_fuzzer() {
  local corpus_list=$1 name work seconds
  name=$(basename "$corpus_list" .corpus)
  seconds=$short
  [[ " $readers " == *" $name "* ]] && seconds=$long
  work=$(mktemp -d)
  # libFuzzer writes new inputs into its first folder: keep the seeds read-only.
  # The list is written without a final line end, so read reports end of file.
  local -a seeds
  IFS=';' read -r -a seeds < "$corpus_list" || true
  # An input counts as a hang after 30 s: the slowest seeds take about 2 s
  # under the sanitizers, and a busy machine stretches that several times.
  if ! "build/fuzz/fuzz/$name" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
      -artifact_prefix="$work/" "$work" "${seeds[@]}" >"$work.log" 2>&1; then
    tail -n 80 "$work.log"
    echo "fuzz target $name failed after finding: $(ls "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* 2>/dev/null)"
    echo "commit the input to tests/data/<folder>/$name/ once it is mended"
    return 1
  fi
  echo "-- $name (${seconds} s): $(tail -n 1 "$work.log")"
  rm -rf "$work" "$work.log"
}
export -f run_fuzzer
printf '%s\n' "${lists[@]}" | xargs -P "$jobs" -I{} bash -c 'run_fuzzer "$1"' _ {}

echo "== Test suite (AddressSanitizer, UndefinedBehaviorSanitizer)"
cmake -S . -B build/test "${common[@]}" -DZU_SANITIZE=ON >/dev/null
cmake --build build/test -j "$jobs"
xvfb-run -a -s "-screen 0 1300x768x24" \
  ctest --test-dir build/test --output-on-failure -j "$jobs" --timeout 900
