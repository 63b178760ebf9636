#!/usr/bin/python3
"""Start-up benchmark: how long game.exe takes from launch to its first frame, against the world
server, cold (empty chunk cache) and warm, next to startup_probe.exe, the least a program does
before it can draw (a window and a Direct3D 12 device with its swap chain).

The client's first frame is the moment its renderer's "surface ..." line appears in client.log;
the probe's is its "ready" line in startup_probe.log. Both files are polled the same way, and the
kinds of run take turns, so that a busy machine weighs on all of them alike. Prints the medians,
their ratios, and where the client's time goes: its log lines and the world server's record of
the hello and each HTTP GET, on one time line from the launch.

Expects the Windows build (game.exe, its shaders, startup_probe.exe), Wine's environment
(scripts/wine_env.sh) with the wineserver and a display started, and free ports 27500 and 8080:
scripts/startup_bench.sh does all that.
"""

import argparse
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO_ROOT / "tests" / "e2e"))

import harness  # noqa: E402  (the world server on the client's ports, game.exe's paths)

PROBE_EXE = harness.BUILD_DIR / "startup_probe.exe"
PROBE_LOG = harness.BUILD_DIR / "startup_probe.log"
POLL_S = 0.002
RUN_TIMEOUT_S = 60.0
PAUSE_S = 0.5          # between runs, so that Wine has finished with the previous process
FIRST_FRAME = "surface "


def client_lines(text):
    """The log's texts without their "[seconds] " prefixes."""
    return [line.split("] ", 1)[1] for line in text.splitlines()
            if line.startswith("[") and "] " in line]


def read_text(path):
    try:
        return path.read_text(encoding="utf-8", errors="replace")
    except FileNotFoundError:
        return ""


class Timeline:
    """Named events of one run in seconds since the launch; repeated names get "#2", "#3"."""

    def __init__(self):
        self.events = []

    def add(self, name, at_s):
        taken = sum(1 for n, _ in self.events if n == name or n.startswith(name + " #"))
        self.events.append((name if taken == 0 else f"{name} #{taken + 1}", at_s))


def run_client(cold, server):
    """One launch of game.exe until its first frame; its time line, client and server merged."""
    if harness.CLIENT_LOG.exists():
        harness.CLIENT_LOG.unlink()
    if cold and harness.CHUNK_CACHE_DIR.exists():
        shutil.rmtree(harness.CHUNK_CACHE_DIR)
    records_before = len(server.records())
    launched = time.time()
    process = subprocess.Popen([str(harness.WINE_RUN), str(harness.GAME_EXE)], cwd=harness.BUILD_DIR,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True)
    timeline = Timeline()
    seen = 0
    try:
        while True:
            now = time.time()
            lines = client_lines(read_text(harness.CLIENT_LOG))
            for line in lines[seen:]:
                timeline.add(line, now - launched)
            seen = len(lines)
            if any(line.startswith(FIRST_FRAME) for line in lines):
                break
            if process.poll() is not None or now - launched > RUN_TIMEOUT_S:
                raise RuntimeError("game.exe did not reach its first frame:\n"
                                   + read_text(harness.CLIENT_LOG))
            time.sleep(POLL_S)
    finally:
        harness.stop_process_group(process)
    first_frame = first_frame_s(timeline)
    for record in server.records()[records_before:]:
        if record["time"] - launched > first_frame:
            continue  # after the first frame: the client's play, not its start-up
        if record["event"] == "http":
            timeline.add("GET " + record["path"], record["time"] - launched)
        elif record["event"] in ("hello", "welcome_sent"):
            timeline.add("server: " + record["event"].replace("_", " "), record["time"] - launched)
    return timeline


def run_probe(mode):
    """One launch of startup_probe.exe until "ready"; its steps in seconds since the launch."""
    if PROBE_LOG.exists():
        PROBE_LOG.unlink()
    launched = time.time()
    args = [str(harness.WINE_RUN), str(PROBE_EXE)] + ([mode] if mode else [])
    process = subprocess.Popen(args, cwd=harness.BUILD_DIR, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    try:
        while True:
            now = time.time()
            text = read_text(PROBE_LOG)
            if text.endswith("ready\n"):
                ready_at = now - launched
                break
            if process.poll() is not None or now - launched > RUN_TIMEOUT_S:
                raise RuntimeError("startup_probe.exe did not get ready:\n" + text)
            time.sleep(POLL_S)
        process.wait(timeout=RUN_TIMEOUT_S)
    finally:
        harness.stop_process_group(process)
    # The probe counts from its process's creation; the poll says when "ready" was seen.
    steps = [line.split(" ", 1) for line in text.splitlines()]
    created_at = ready_at - int(steps[-1][0]) / 1000.0
    timeline = Timeline()
    timeline.add("process created (Wine has loaded it)", created_at)
    for ms, step in steps[:-1]:
        timeline.add(step, created_at + int(ms) / 1000.0)
    timeline.add("ready", ready_at)
    return timeline


def first_frame_s(timeline):
    return next(at for name, at in timeline.events if name.startswith(FIRST_FRAME) or name == "ready")


def median_timeline(timelines):
    """Each event's median time over the runs that have it, in the order of the medians."""
    names = {}
    for timeline in timelines:
        for name, at in timeline.events:
            names.setdefault(name, []).append(at)
    return sorted(((name, statistics.median(times), len(times)) for name, times in names.items()),
                  key=lambda event: event[1])


# The client's start-up in phases, each ending at the first event whose name starts with the text
# (the last such event for "chunk loaded"); the server's record gives the welcome's moment.
CLIENT_PHASES = [
    ("Wine starts the process; logging starts", "logging initialized", False),
    ("COM, window, Winsock, TCP connect, hello, welcome", "server: welcome sent", False),
    ("content index and signature: 2 GETs, Ed25519", "content.index verified", False),
    ("chunks: bodies, prefabs, meshes, materials", "chunk loaded", True),
    ("shaders and renderer, up to the first frame", FIRST_FRAME, False),
]
PROBE_PHASES = [
    ("Wine starts the process", "main", False),
    ("COM, window", "window", False),
    ("DXGI factory", "factory", False),
    ("D3D12 device", "device", False),
    ("queue and swap chain, up to ready", "ready", False),
]


def phase_durations(timeline, phases):
    """Each phase's seconds in one run (None where an event is missing)."""
    durations, start = [], 0.0
    for _, prefix, last in phases:
        times = [at for name, at in timeline.events if name.startswith(prefix)]
        if not times:
            durations.append(None)
            continue
        end = max(times) if last else min(times)
        durations.append(end - start)
        start = end
    return durations


def print_phases(title, phases, columns):
    """One row per phase, one column per kind of run: median seconds over its runs."""
    print(f"\n{title}: median seconds per phase")
    print("  " + " " * 52 + "".join(f"{kind:>10}" for kind in columns))
    per_kind = {kind: [phase_durations(t, phases) for t in timelines]
                for kind, timelines in columns.items()}
    for index, (label, _, _) in enumerate(phases):
        cells = []
        for kind in columns:
            values = [run[index] for run in per_kind[kind] if run[index] is not None]
            cells.append(f"{statistics.median(values):10.3f}" if values else f"{'-':>10}")
        print(f"  {label:52}" + "".join(cells))


def print_breakdown(title, timelines):
    print(f"\n{title}: median seconds since the launch (step = since the line above)")
    previous = 0.0
    for name, at, count in median_timeline(timelines):
        runs = "" if count == len(timelines) else f"  (in {count} of {len(timelines)} runs)"
        print(f"  {at:7.3f}  step {at - previous:6.3f}  {name}{runs}")
        previous = at


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=5, help="runs of each kind (default 5)")
    parser.add_argument("--quiet", action="store_true",
                        help="only the medians, ratios and phases, not every event")
    args = parser.parse_args(argv)
    for exe in (harness.GAME_EXE, PROBE_EXE):
        if not exe.exists():
            sys.exit(f"{exe} has not been built")

    kinds = {"probe": [], "probe renderer": [], "cold": [], "warm": []}
    with tempfile.TemporaryDirectory() as tmp:
        with harness.start_world_server(Path(tmp) / "record.jsonl", stop_after_s=3600) as server:
            for run in range(args.runs):
                # Taking turns; a warm run follows a cold one, whose chunks it finds in the cache.
                kinds["probe"].append(run_probe(None))
                time.sleep(PAUSE_S)
                kinds["cold"].append(run_client(True, server))
                time.sleep(PAUSE_S)
                kinds["warm"].append(run_client(False, server))
                time.sleep(PAUSE_S)
                kinds["probe renderer"].append(run_probe("renderer"))
                time.sleep(PAUSE_S)
                print(f"run {run + 1}/{args.runs}: " + ", ".join(
                    f"{kind} {first_frame_s(timelines[-1]):.3f} s" for kind, timelines in kinds.items()),
                    flush=True)

    medians = {kind: statistics.median(first_frame_s(t) for t in timelines)
               for kind, timelines in kinds.items()}
    labels = {
        "probe": "startup_probe.exe: window, D3D12 device, swap chain",
        "cold": "game.exe cold: empty chunk cache",
        "warm": "game.exe warm: chunks in the cache",
        "probe renderer": "startup_probe.exe renderer: the client's whole renderer",
    }
    print(f"\nfirst frame, median of {args.runs} runs: seconds, ratio to startup_probe.exe")
    for kind in ("probe", "cold", "warm", "probe renderer"):
        ratio = "" if kind == "probe" else f"{medians[kind] / medians['probe']:8.2f}"
        print(f"  {labels[kind]:56}{medians[kind]:8.3f}{ratio}")
    print_phases("startup_probe.exe", PROBE_PHASES, {"probe": kinds["probe"]})
    print_phases("game.exe", CLIENT_PHASES, {"cold": kinds["cold"], "warm": kinds["warm"]})
    if not args.quiet:
        print_breakdown("startup_probe.exe", kinds["probe"])
        print_breakdown("startup_probe.exe renderer", kinds["probe renderer"])
        print_breakdown("game.exe cold", kinds["cold"])
        print_breakdown("game.exe warm", kinds["warm"])
    return 0


if __name__ == "__main__":
    sys.exit(main())
