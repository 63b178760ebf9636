"""End-to-end harness: the world server on the client's built-in ports, game.exe under Wine,
and what both leave behind (the server's record and the client's log).

The test command sources scripts/wine_env.sh and has started Xvfb and the wineserver; this
module only runs Windows programs in that environment, through scripts/wine_run.sh. game.exe reads no command line: it connects to
127.0.0.1:27500 and fetches content from port 8080 until the welcome names the content server,
so the world server must listen on exactly those ports.
"""

import os
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[2]
if str(REPO_ROOT) not in sys.path:
    sys.path.insert(0, str(REPO_ROOT))

from tools.world_server import testing  # noqa: E402

BUILD_DIR = REPO_ROOT / "build" / "windows"
GAME_EXE = BUILD_DIR / "game.exe"
WINE_RUN = REPO_ROOT / "scripts" / "wine_run.sh"   # wine with a fixed address-space layout
CLIENT_LOG = BUILD_DIR / "client.log"
CHUNK_CACHE_DIR = BUILD_DIR / "cache" / "chunk"
GAME_TCP_PORT = 27500     # the client's built-in server port
GAME_HTTP_PORT = 8080     # the client's content server before the first welcome
PORT_WAIT_S = 120.0
GAME_TIMEOUT_S = 90.0
POLL_S = 0.25


def build_setting(name: str) -> str:
    """A build setting of the Windows build, as its CMake cache holds it."""
    prefix = f"{name}:"
    for line in (BUILD_DIR / "CMakeCache.txt").read_text().splitlines():
        if line.startswith(prefix) and "=" in line:
            return line.split("=", 1)[1]
    raise KeyError(name)


def game_missing_reason():
    """Why game.exe cannot run here, or None."""
    if not GAME_EXE.exists():
        return f"{GAME_EXE} has not been built"
    if shutil.which("wine") is None:
        return "wine is not installed"
    if not os.environ.get("DISPLAY"):
        return "no DISPLAY: source scripts/wine_env.sh and start the display first"
    return None


def require_game(test_case):
    """Fails the test (never skips it) when game.exe cannot run: a missing client is a fault."""
    reason = game_missing_reason()
    if reason:
        test_case.fail(reason)


def hello_settings_args(private_dir) -> list:
    """The world server's --player-name and --access-phrase-file for the hello settings game.exe
    was built with, so that a build with its own name or phrase is still accepted; none (the
    server's defaults, which are the build's defaults) while there is no Windows build. The
    phrase goes through a file in private_dir, not the command line, which others can read."""
    try:
        name = build_setting("GAME_PLAYER_NAME")
        phrase = build_setting("GAME_ACCESS_PHRASE")
    except (FileNotFoundError, KeyError):
        return []
    phrase_path = Path(private_dir) / "access_phrase"
    descriptor = os.open(phrase_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(descriptor, "wb") as phrase_file:
        phrase_file.write(phrase.encode("utf-8") + b"\n")
    return ["--player-name", name, "--access-phrase-file", str(phrase_path)]


def start_world_server(record_path, faults=(), stop_after_s=300.0, extra_args=()):
    """The world server on the client's ports, once they are free; a context manager."""
    ports = [GAME_TCP_PORT, GAME_HTTP_PORT]
    if not testing.wait_for_free_ports(ports, PORT_WAIT_S):
        raise RuntimeError(f"ports {ports} stayed busy for {PORT_WAIT_S} s")
    record_path = Path(record_path)
    if record_path.exists():
        record_path.unlink()
    args = [*hello_settings_args(record_path.parent), *extra_args]
    return testing.WorldServerProcess(record_path, tcp_port=GAME_TCP_PORT, udp_port=0,
                                      http_port=GAME_HTTP_PORT, faults=faults,
                                      stop_after_s=stop_after_s, extra_args=args)


class PlayClock:
    """A `run_game` stop condition: true once the client has drawn its first frame (its renderer
    logged "surface ...") and then played for play_s seconds; drawn_at stays None if it never drew."""

    def __init__(self, play_s: float):
        self.play_s = play_s
        self.drawn_at = None

    def __call__(self, log: str) -> bool:
        if self.drawn_at is None:
            if "surface " in log:
                self.drawn_at = time.monotonic()
            return False
        return time.monotonic() - self.drawn_at >= self.play_s


class GameRun:
    def __init__(self, exit_code, timed_out, log_text):
        self.exit_code = exit_code      # None when the harness had to kill it
        self.timed_out = timed_out
        self.log = log_text

    def log_lines(self):
        """The log's texts without their "[seconds] " prefixes."""
        return [line.split("] ", 1)[1] if line.startswith("[") and "] " in line else line
                for line in self.log.splitlines()]


def read_client_log() -> str:
    try:
        return CLIENT_LOG.read_text(encoding="utf-8", errors="replace")
    except FileNotFoundError:
        return ""


def run_game(timeout_s=GAME_TIMEOUT_S, until=None, clear_cache=True) -> GameRun:
    """Runs game.exe under Wine until it exits, `until(log text)` holds, or the timeout; a run
    that has not exited by then is killed. The old client.log (appended to by the client) is
    deleted first, and the chunk cache too unless clear_cache is False, so that a chunk the
    server spoils on purpose is not taken from an earlier run's cache."""
    if CLIENT_LOG.exists():
        CLIENT_LOG.unlink()
    if clear_cache and CHUNK_CACHE_DIR.exists():
        shutil.rmtree(CHUNK_CACHE_DIR)
    process = subprocess.Popen([str(WINE_RUN), str(GAME_EXE)], cwd=BUILD_DIR, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    deadline = time.monotonic() + timeout_s
    try:
        while process.poll() is None and time.monotonic() < deadline:
            if until is not None and until(read_client_log()):
                break
            time.sleep(POLL_S)
        exit_code = process.poll()
        timed_out = exit_code is None and time.monotonic() >= deadline
    finally:
        # Also when the wait itself fails or is interrupted: the client must not outlive it.
        if process.poll() is None:
            stop_process_group(process)
    return GameRun(exit_code, timed_out, wait_for_log_to_settle())


def stop_process_group(process: subprocess.Popen) -> None:
    for signum, wait_s in ((signal.SIGTERM, 5.0), (signal.SIGKILL, 5.0)):
        try:
            os.killpg(process.pid, signum)
        except ProcessLookupError:
            return
        try:
            process.wait(timeout=wait_s)
            return
        except subprocess.TimeoutExpired:
            continue


def wait_for_log_to_settle(quiet_s=0.5, limit_s=5.0) -> str:
    """The log once it has stopped growing (its writer thread flushes on its own)."""
    deadline = time.monotonic() + limit_s
    text = read_client_log()
    while time.monotonic() < deadline:
        time.sleep(quiet_s)
        newer = read_client_log()
        if newer == text:
            break
        text = newer
    return text
