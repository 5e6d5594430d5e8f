#!/usr/bin/env bash
# Builds the program (release) and runs it from the folder run/, where the default
# settings database ZuCnc.db is placed the first time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZU_TESTS=OFF -DZU_BENCH=OFF >/dev/null
cmake --build build/release -j "$(nproc)"

mkdir -p run
if [ ! -f run/ZuCnc.db ] && [ -f build/release/data/ZuCnc.db ]; then
  cp build/release/data/ZuCnc.db run/ZuCnc.db
fi

program=build/release/src/app/ZuVavere
if [ -x "$program" ]; then
  cd run && exec "../$program" "$@"
fi
echo "The application shell is not built yet: this command builds the libraries and the default database (run/ZuCnc.db) only."
