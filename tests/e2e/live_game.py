"""game.exe under Wine for tests that act while it runs: they wait for what its log or the world
server's record shows, press keys in its window, resize or close it, and then wait for it to end.
Every wait polls with a generous limit, so a loaded machine only makes a run slower."""

import shutil
import subprocess
import time

import harness
from game_window import GameWindow

FIRST_FRAME_TIMEOUT_S = 90.0   # Wine start, bootstrap and the renderer on a loaded machine
EVENT_TIMEOUT_S = 60.0         # something a running client does within a few frames
EXIT_TIMEOUT_S = 30.0          # from a quit request to the end of the process
FIRST_FRAME_LINE = "surface "  # the renderer's start-up line before the first frame
ALONE_ATTEMPTS = 3             # runs of a test whose record another game.exe may have joined


def sessions_opened(server) -> int:
    """The hellos the world server accepted. More than one means that another game.exe on this
    machine (one started outside the end-to-end lock, which still connects to the fixed port)
    joined the test's server, and the server's record no longer tells this client's requests
    from the other's."""
    return len([r for r in server.records("hello") if r.get("accepted")])


def play_alone(play_once):
    """play_once() gives (result, sessions the server opened); it is played again, up to
    ALONE_ATTEMPTS runs in all, while another game.exe joined the run. The last result."""
    for _ in range(ALONE_ATTEMPTS):
        result, sessions = play_once()
        if sessions == 1:
            break
    return result


def wait_until(condition, timeout_s=EVENT_TIMEOUT_S, poll_s=harness.POLL_S):
    """condition()'s first true value, or its last value once timeout_s has passed."""
    deadline = time.monotonic() + timeout_s
    while True:
        value = condition()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(poll_s)


class LiveGame:
    """A context manager: starts game.exe (deleting the old client.log, and the chunk cache unless
    clear_cache is False) and makes sure it does not outlive the test."""

    def __init__(self, clear_cache=True):
        if harness.CLIENT_LOG.exists():
            harness.CLIENT_LOG.unlink()
        if clear_cache and harness.CHUNK_CACHE_DIR.exists():
            shutil.rmtree(harness.CHUNK_CACHE_DIR)
        self.process = subprocess.Popen([str(harness.WINE_RUN), str(harness.GAME_EXE)], cwd=harness.BUILD_DIR,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, start_new_session=True)
        self._window = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def log(self) -> str:
        return harness.read_client_log()

    def log_lines(self):
        return harness.GameRun(None, False, self.log()).log_lines()

    def running(self) -> bool:
        return self.process.poll() is None

    def wait_for_lines(self, wanted, timeout_s=EVENT_TIMEOUT_S) -> bool:
        """True once every line in wanted is in the log (while the client runs)."""
        wanted = set(wanted)
        return bool(wait_until(lambda: wanted <= set(self.log_lines()) or not self.running(),
                               timeout_s)) and wanted <= set(self.log_lines())

    def wait_for_first_frame(self, timeout_s=FIRST_FRAME_TIMEOUT_S) -> bool:
        return bool(wait_until(lambda: FIRST_FRAME_LINE in self.log() or not self.running(),
                               timeout_s)) and FIRST_FRAME_LINE in self.log()

    def window(self) -> GameWindow:
        if self._window is None:
            self._window = GameWindow.find()
        return self._window

    def wait_for_exit(self, timeout_s=EXIT_TIMEOUT_S):
        """The exit code, or None while it still runs after timeout_s."""
        try:
            return self.process.wait(timeout=timeout_s)
        except subprocess.TimeoutExpired:
            return None

    def stop(self) -> harness.GameRun:
        """Ends the client if it still runs; its exit code (None when it had to be stopped) and
        its log once the log has settled."""
        exit_code = self.process.poll()
        if exit_code is None:
            harness.stop_process_group(self.process)
        return harness.GameRun(exit_code, exit_code is None, harness.wait_for_log_to_settle())
