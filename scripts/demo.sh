#!/usr/bin/env bash
# Runs the demo: builds game.exe and its shaders, starts the world server with the demo world and
# runs game.exe under Wine against it.
#
# On a desktop (DISPLAY set) the window opens there; the demo ends when the player quits (Escape,
# or closing the window) or after GAME_DEMO_SECONDS (default 600), when it quits the client the
# way a player does. Without a display it runs in a virtual one, saves a screenshot of the drawn
# world beside client.log a few seconds after the first frame, prints its path and quits the
# client right away, or once GAME_DEMO_SECONDS have passed when that is set. Exits with the
# client's exit code.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
jobs="${GAME_JOBS:-$(nproc)}"   # build jobs
build="$root/build/windows"
client_log="$build/client.log"
screenshot="$build/demo_screenshot.png"
shot_delay_s=3        # after the first frame: the world and the people in it are in place
start_timeout_s=120   # for the world server to listen and for the client's first frame
quit_timeout_s=20     # for the client to end after Escape

"$root/scripts/setup.sh"
# shellcheck source=wine_env.sh
source "$root/scripts/wine_env.sh"
headless=1
if [ -n "${DISPLAY:-}" ]; then
  headless=0
  game_start_display desktop
fi
game_start_wine
cmake --preset windows -DGAME_DEPS_DIR="${GAME_DEPS_DIR:-$root/.deps}" >/dev/null
cmake --build build/windows -j "$jobs" --target game game_shaders

if [ "$headless" -eq 1 ]; then seconds="${GAME_DEMO_SECONDS:-}"; else seconds="${GAME_DEMO_SECONDS:-600}"; fi
server_out="$(mktemp)"
server_pid=""
client_pid=""
cleanup() {
  if [ -n "$client_pid" ] && kill -0 "$client_pid" 2>/dev/null; then kill "$client_pid" 2>/dev/null || true; fi
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
  rm -f "$server_out"
  game_stop_wine
}
trap cleanup EXIT

# The server stops by itself a little after the demo's own limit.
/usr/bin/python3 "$root/tools/world_server/world_server.py" \
  --stop-after "$(( ${seconds:-$start_timeout_s} + start_timeout_s ))" >"$server_out" 2>&1 &
server_pid=$!
waited=0
until grep -q '^listening ' "$server_out"; do
  if ! kill -0 "$server_pid" 2>/dev/null || [ "$waited" -ge $((start_timeout_s * 10)) ]; then
    echo "demo: the world server did not start:" >&2
    cat "$server_out" >&2
    exit 1
  fi
  sleep 0.1
  waited=$((waited + 1))
done

rm -f "$client_log" "$screenshot"
(cd "$build" && exec "$root/scripts/wine_run.sh" ./game.exe) </dev/null >/dev/null 2>&1 &
client_pid=$!
started_s=$SECONDS

client_running() { kill -0 "$client_pid" 2>/dev/null; }

# The client's X window (its title is "game"), or nothing.
game_window() { xdotool search --onlyvisible --name '^game$' 2>/dev/null | head -n 1 || true; }

# Escape held until the client has seen it (a frame reads the key while it is down).
quit_client() {
  local window tries=0
  window="$(game_window)"
  while client_running && [ "$tries" -lt "$quit_timeout_s" ]; do
    if [ -n "$window" ]; then xdotool windowfocus "$window" 2>/dev/null || true; fi
    xdotool keydown Escape
    sleep 0.5
    xdotool keyup Escape
    sleep 0.5
    tries=$((tries + 1))
  done
}

drawn=0
until [ "$drawn" -eq 1 ] || ! client_running; do
  if grep -q '\] surface ' "$client_log" 2>/dev/null; then drawn=1; break; fi
  if [ $((SECONDS - started_s)) -ge "${seconds:-$start_timeout_s}" ]; then break; fi
  sleep 0.1
done

if [ "$headless" -eq 1 ]; then
  if [ "$drawn" -eq 1 ]; then
    sleep "$shot_delay_s"
    window="$(game_window)"
    import -window "${window:-root}" "$screenshot"
    echo "screenshot: $screenshot"
  else
    echo "demo: no screenshot, the client drew no frame" >&2
  fi
fi
# Play on until the time is up or the player quits.
while client_running && [ -n "$seconds" ] && [ $((SECONDS - started_s)) -lt "$seconds" ]; do sleep 0.5; done
if client_running; then quit_client; fi

rc=0
if client_running; then
  echo "demo: the client did not quit; stopping it" >&2
  kill "$client_pid" 2>/dev/null || true
  rc=1
fi
wait "$client_pid" || rc=$?
client_pid=""
echo "client log: $client_log"
exit "$rc"
