#!/usr/bin/env bash
# Runs every test: set-up, the native build (sanitizers), the thread-sanitizer and fuzz smoke
# builds, the Windows build with its tests under Wine, the world server's tests and the end-to-end
# tests. Fails when any test fails or when no Windows test ran.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
jobs="${GAME_JOBS:-$(nproc)}"   # build jobs
test_jobs=2                        # tests that run side by side

"$root/scripts/setup.sh"

section() { printf '\n==== %s ====\n' "$*"; }

# Every test has a time limit well above its normal time, and every test runner runs under a
# watchdog: a stuck test fails with its name within minutes instead of running into CI's limit.
test_timeout_s=240
stall_s=330
watched() { /usr/bin/python3 "$root/scripts/watchdog.py" "$stall_s" "$@"; }

section "native build (ASan + UBSan)"
cmake --preset native >/dev/null
cmake --build build/native -j "$jobs"
watched ctest --test-dir build/native --output-on-failure -j "$test_jobs" --timeout "$test_timeout_s"

section "thread sanitizer: concurrent logging"
cmake --preset tsan >/dev/null
cmake --build build/tsan -j "$jobs" --target game_tests
TSAN_OPTIONS="halt_on_error=1" watched build/tsan/tests/game_tests --gtest_filter='*Concurrent*'

section "fuzz smoke runs"
# Five seconds per target from its seed corpus (written at build time from the fixtures).
cmake --preset fuzz >/dev/null
cmake --build build/fuzz -j "$jobs"
watched ctest --test-dir build/fuzz --output-on-failure -L fuzz -j "$test_jobs" --timeout "$test_timeout_s"

section "windows build"
# shellcheck source=wine_env.sh
source "$root/scripts/wine_env.sh"
game_start_wine
trap game_stop_wine EXIT
cmake --preset windows -DGAME_DEPS_DIR="${GAME_DEPS_DIR:-$root/.deps}" >/dev/null
cmake --build build/windows -j "$jobs"

section "windows tests under wine"
set +e
watched ctest --test-dir build/windows --output-on-failure -j 1 --timeout "$test_timeout_s" \
  --output-junit "$root/build/windows/junit.xml"
ctest_rc=$?
set -e
# No Wine process may hold a test's output: the desktop and services were started detached.
game_check_wine_streams || { echo "a Wine process holds a test's output stream" >&2; exit 1; }
if [ "$ctest_rc" -ne 0 ]; then echo "windows tests failed" >&2; exit 1; fi
ran=$(grep -o '<testcase ' "$root/build/windows/junit.xml" | wc -l)
win_ran=$(ctest --test-dir build/windows -N -L windows | sed -n 's/^Total Tests: //p')
echo "windows tests: $win_ran Windows-code tests among $ran tests run under wine"
if [ "${win_ran:-0}" -eq 0 ] || [ "$ran" -eq 0 ]; then
  echo "no Windows test ran: treating as a failure" >&2
  exit 1
fi

if [ -d "$root/tools/world_server/tests" ]; then
  section "world server tests"
  watched /usr/bin/python3 -m unittest discover -s "$root/tools/world_server/tests" -t "$root" -v
fi

if [ -d "$root/tests/e2e" ]; then
  section "end-to-end tests (world server + game.exe under wine)"
  # They use the client's fixed ports: one run at a time on a machine.
  flock /tmp/game-e2e.lock /usr/bin/python3 "$root/scripts/watchdog.py" "$stall_s" \
    /usr/bin/python3 -m unittest discover -s "$root/tests/e2e" -p '*_e2e.py' -v
  game_check_wine_streams || { echo "a Wine process holds a test's output stream" >&2; exit 1; }
fi

section "all tests passed"
