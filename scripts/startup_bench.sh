#!/usr/bin/env bash
# Start-up benchmark (not a test): builds game.exe, its shaders and startup_probe.exe, then runs
# game.exe against the world server from launch to first frame, cold (empty chunk cache) and warm,
# next to startup_probe.exe (a window and a Direct3D 12 device), and prints the medians, their
# ratios and where the client's time goes. Arguments go to startup_bench.py (--runs N, default 5).
# It needs the world server's fixed ports 27500 and 8080, so nothing else may use them meanwhile.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
jobs="${GAME_JOBS:-$(nproc)}"   # build jobs
"$root/scripts/setup.sh"
# shellcheck source=wine_env.sh
source "$root/scripts/wine_env.sh"
game_start_wine
trap game_stop_wine EXIT
cmake --preset windows -DGAME_DEPS_DIR="${GAME_DEPS_DIR:-$root/.deps}" >/dev/null
cmake --build build/windows -j "$jobs" --target game game_shaders startup_probe
/usr/bin/python3 "$root/scripts/startup_bench.py" "$@"
