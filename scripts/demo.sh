#!/usr/bin/env bash
# Runs the demo: builds the client, starts the world server with the demo world and runs game.exe
# under Wine against it. Set GAME_DEMO_SECONDS to stop after that many seconds.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
jobs="${GAME_JOBS:-2}"
"$root/scripts/setup.sh"
# shellcheck source=wine_env.sh
source "$root/scripts/wine_env.sh"
if [ -z "${DISPLAY:-}" ]; then game_start_display; fi
game_start_wine
cmake --preset windows -DGAME_DEPS_DIR="${GAME_DEPS_DIR:-$root/.deps}" >/dev/null
cmake --build build/windows -j "$jobs"

seconds="${GAME_DEMO_SECONDS:-600}"
/usr/bin/python3 "$root/tools/world_server/world_server.py" --stop-after "$seconds" &
server_pid=$!
trap 'kill $server_pid 2>/dev/null || true; game_stop_wine' EXIT
sleep 1
(cd "$root/build/windows" && timeout "$seconds" wine ./game.exe) || true
echo "client log: $root/build/windows/client.log"
