#!/usr/bin/env bash
# Runs every corpus file and the generated benchmark inputs down the road with
# the given zu_road and keeps what it made in OUT: per input its standard
# output and the programs written and saved. Two builds are compared with
# diff -r on their OUT folders.
#
#   bench/road/road-outputs.sh ZU_ROAD OUT [SHARED]
set -euo pipefail
road=$(realpath "$1")
out=$2
shared=$(realpath "${3:-$(dirname "$0")/../../../shared}")
mkdir -p "$out"
inputs="$out/.inputs"
mkdir -p "$inputs"

# The generated inputs are deterministic: made once, kept beside the outputs.
[ -f "$inputs/drawing-200.dxf" ] || {
  for n in 200 1000 10000; do /usr/bin/python3 "$shared/bench/gen_dxf.py" "$n" "$inputs/drawing-$n.dxf" >/dev/null; done
  python3 "$shared/bench/gen_nest.py" --lines 500000 -o "$inputs/nest-500000.nc" >/dev/null
  python3 "$shared/bench/gen_nest.py" --parts 1000 -o "$inputs/nest-1000.nc" >/dev/null
  { echo '(*ZU mod:1 spv:120 pte:1 pph:3.8 ppd:0.4 pch:1.5 pto:2 ohd:0 ohh:0 opd:0 oph:0 och:0 hoe:1 hos:15 hof:60 te:0 to:0 td:0 ke:1 kw:1.5 fr:2000 )'
    cat "$inputs/nest-1000.nc"; } > "$inputs/program-1000.nc"
}

run() {  # input name
  local stem="$out/$2"
  (cd "$out" && "$road" --out "$stem" "$1" > "$stem.out" 2>/dev/null) || true
}

find "$shared/corpus" -type f \( -iname '*.dxf' -o -iname '*.ngc' -o -iname '*.nc' \) | sort | while read -r f; do
  run "$f" "corpus-$(basename "$(dirname "$f")")-$(basename "$f")"
done
for f in "$inputs"/*; do run "$f" "gen-$(basename "$f")"; done
