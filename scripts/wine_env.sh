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

# Windows programs start through the project's launcher (a fixed address-space layout).
game_wine() { "$game_root/scripts/wine_run.sh" "$@"; }

# One persistent wineserver, with Wine's services and its desktop process started with every
# stream detached, so that nothing Wine starts on its own keeps the caller's pipes open.
game_start_wine() {
  game_start_display
  if [ ! -d "$WINEPREFIX" ]; then
    game_wine wineboot --init </dev/null >/dev/null 2>&1 || true
    wineserver -w </dev/null >/dev/null 2>&1 || true
  fi
  wineserver -p </dev/null >/dev/null 2>&1 || true
  game_wine cmd /c exit </dev/null >/dev/null 2>&1 || true
  game_start_desktop
}

# Whether a process is a Wine process (a Windows program or the wineserver) of this prefix.
game_in_wine_prefix() {
  case "$(readlink "/proc/$1/exe" 2>/dev/null)" in */wine/*|*/wine64*|*/wineserver*) ;; *) return 1 ;; esac
  { tr '\0' '\n' <"/proc/$1/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"
}

# Processes of this prefix's Wine session whose command line matches a pattern, one pid a line.
game_wine_pids() {
  local pattern="$1" pid
  for pid in $(pgrep -f -- "$pattern" 2>/dev/null); do
    if game_in_wine_prefix "$pid"; then echo "$pid"; fi
  done
}

# Wine starts its desktop process ("explorer.exe /desktop") when a process first needs a window,
# hands it that process's standard streams, and ends it once no process uses the desktop. Started
# from inside a test it would hold the test's output pipe (and the test runner with it) after the
# test ended. So one idle Wine process of ours keeps the desktop in use for the whole session: the
# desktop starts now, detached, and never again during the tests. The keeper is a command prompt
# waiting on a FIFO that a sleeping shell holds open and never writes.
game_start_desktop() {
  if [ -n "${GAME_DESKTOP_KEEPER_PID:-}" ] && kill -0 "$GAME_DESKTOP_KEEPER_PID" 2>/dev/null \
     && [ -n "$(game_wine_pids 'explorer.exe /desktop')" ]; then
    return 0
  fi
  local fifo
  fifo="$(mktemp -u)"
  mkfifo "$fifo"
  sleep 1000000 >"$fifo" </dev/null 2>/dev/null &
  GAME_DESKTOP_HOLDER_PID=$!
  # The launcher itself, not game_wine: it execs into Wine, so $! is the keeper's own pid.
  "$game_root/scripts/wine_run.sh" cmd /k <"$fifo" >/dev/null 2>&1 &
  GAME_DESKTOP_KEEPER_PID=$!
  export GAME_DESKTOP_KEEPER_PID GAME_DESKTOP_HOLDER_PID
  # Both ends are open once the keeper runs; the name is no longer needed.
  # Up once the same desktop process has lived through three seconds with the keeper attached:
  # one that the start-up step above began may still be on its way out.
  local waited_s=0 desktop="" previous="" stable_s=0
  while [ "$waited_s" -lt 60 ] && [ "$stable_s" -lt 3 ]; do
    sleep 1
    waited_s=$((waited_s + 1))
    desktop="$(game_wine_pids 'explorer.exe /desktop' | tail -n 1)"
    if [ -n "$desktop" ] && [ "$desktop" = "$previous" ]; then stable_s=$((stable_s + 1)); else stable_s=0; fi
    previous="$desktop"
  done
  rm -f "$fifo"
  if [ "$stable_s" -lt 3 ]; then
    echo "wine: the desktop process did not start" >&2
    return 1
  fi
  echo "wine: desktop process $desktop kept by $GAME_DESKTOP_KEEPER_PID" >&2
}

# Fails, naming them, when a Wine process of this session holds a pipe or socket as a standard
# stream: such a process outlived whoever started it and would keep that caller's output open.
game_check_wine_streams() {
  local pid fd target bad=0
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    game_in_wine_prefix "$pid" || continue
    [ "$pid" = "${GAME_DESKTOP_KEEPER_PID:-}" ] && continue
    for fd in 0 1 2; do
      target="$(readlink "/proc/$pid/fd/$fd" 2>/dev/null)" || continue
      case "$target" in
        pipe:*|socket:*)
          echo "wine process $pid ($({ tr '\0' ' ' <"/proc/$pid/cmdline"; } 2>/dev/null)) holds $target as stream $fd" >&2
          bad=1 ;;
      esac
    done
  done
  return "$bad"
}

game_stop_wine() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
  if [ -n "${GAME_DESKTOP_HOLDER_PID:-}" ]; then kill "$GAME_DESKTOP_HOLDER_PID" 2>/dev/null || true; fi
  if [ -n "${GAME_XVFB_PID:-}" ]; then kill "$GAME_XVFB_PID" 2>/dev/null || true; fi
  unset GAME_XVFB_PID GAME_DESKTOP_KEEPER_PID GAME_DESKTOP_HOLDER_PID
}
