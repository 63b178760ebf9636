# Sourced by the test and demo commands: a private Wine prefix, a virtual display and the
# software Vulkan driver that Direct3D 12 under Wine needs. Safe to source more than once.
game_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
game_deps="${GAME_DEPS_DIR:-$game_root/.deps}"

export WINEPREFIX="${GAME_WINEPREFIX:-$game_deps/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml="
export VK_ICD_FILENAMES="$game_deps/lvp_icd.json"
export LD_LIBRARY_PATH="$game_deps/mesa/usr/lib/x86_64-linux-gnu${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export VKD3D_CONFIG=virtual_heaps

# The display must exist before the first Wine process of the wineserver session. Every caller
# gets a virtual display of its own (Xvfb, 1920x1080), whatever DISPLAY says, so that tests never
# draw on a person's screen; only `game_start_display desktop`, as the demo calls it, keeps the X
# display that DISPLAY names, when there is one, for this shell and later calls in it.
game_start_display() {
  if [ "${1:-}" = desktop ] && [ -n "${DISPLAY:-}" ] && [ -z "${GAME_XVFB_PID:-}" ]; then
    game_display_is_desktop=1
  fi
  if [ -n "${game_display_is_desktop:-}" ]; then return 0; fi
  if [ -n "${GAME_XVFB_PID:-}" ] && kill -0 "$GAME_XVFB_PID" 2>/dev/null; then return 0; fi
  local fifo
  fifo="$(mktemp -u)"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo" </dev/null >/dev/null 2>&1 &
  GAME_XVFB_PID=$!
  local display
  read -r display <"$fifo"
  rm -f "$fifo"
  export DISPLAY=":$display"
  export GAME_XVFB_PID
}

# One persistent wineserver, with Wine's services started with every stream detached so that
# nothing keeps the caller's pipes open.
game_start_wine() {
  game_start_display
  if [ ! -d "$WINEPREFIX" ]; then
    wineboot --init </dev/null >/dev/null 2>&1 || true
    wineserver -w </dev/null >/dev/null 2>&1 || true
  fi
  wineserver -p </dev/null >/dev/null 2>&1 || true
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}

game_stop_wine() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
  if [ -n "${GAME_XVFB_PID:-}" ]; then kill "$GAME_XVFB_PID" 2>/dev/null || true; fi
  unset GAME_XVFB_PID
}
