#!/usr/bin/env bash
# Builds the program (release) and runs it in a 1300 x 768 window from the
# folder run/, on the settings database run/ZuCnc.db (made from the project's
# own SQL the first time). Arguments are passed on to the program.
#
# When the database names no board (its DeviceName is empty), the board
# simulator is started on loopback for this run, the program is pointed at it,
# and the simulator is stopped when the program ends. To drive a real board,
# store its address once:
#   sqlite3 run/ZuCnc.db "INSERT OR REPLACE INTO ConfigParameters (ID, Value) VALUES (1001, '192.168.1.20');"
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZU_TESTS=OFF -DZU_BENCH=OFF >/dev/null
cmake --build build/release -j "$(nproc)" --target zucnc zu-board-sim zu_default_db

mkdir -p run
if [ ! -f run/ZuCnc.db ]; then
  cp build/release/data/ZuCnc.db run/ZuCnc.db
fi
# A new machine has no program folder yet: start it with a sample program and
# a sample drawing, so the first load has something to open.
programs="${HOME:-/tmp}/ProgramasCNC"
if [ ! -e "$programs" ]; then
  mkdir -p "$programs"
  cp data/samples/placa.nc data/samples/chapa.dxf "$programs"/
fi

program="$PWD/build/release/src/app/zucnc"
simulator="$PWD/build/release/src/boardsim/zu-board-sim"
# The board the database names (parameter 1001, DeviceName); none when empty.
device=$(sqlite3 run/ZuCnc.db "SELECT Value FROM ConfigParameters WHERE ID = 1001;" 2>/dev/null || true)

cd run
if [ -n "$device" ]; then
  exec "$program" -win "$@"
fi

# The board listens on UDP port 8888, so the simulator gets a loopback
# address of its own and cannot collide with another service on 127.0.0.1.
host=127.0.88.88
"$simulator" --host "$host" --port 8888 &
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true' EXIT
echo "No board is named in run/ZuCnc.db: using the board simulator on $host (press Reset to connect)."
status=0
"$program" -win -board "$host" "$@" || status=$?
exit "$status"
