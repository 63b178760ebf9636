#!/usr/bin/env python3
"""Runs a test command and passes its output through; ends it when it falls silent too long.

    watchdog.py STALL_SECONDS COMMAND [ARGS...]

Test runners print a line when each test starts and when it ends (ctest's "Start N: name",
unittest's "name ... ok"), so a silence longer than any one test takes means a test is stuck.
Then the watchdog prints the last lines it saw, which name that test, ends the command's whole
process group and exits with 124.

Once the command itself has exited, its output is read for a few seconds more and no longer:
a process it started that still holds the output pipe (the way a test runner hangs for ever) is
reported by name instead of being waited for, and the command's own exit code is returned.
"""

import os
import select
import signal
import subprocess
import sys
import time

DRAIN_AFTER_EXIT_S = 5.0
TAIL_BYTES = 600
STOP_WAIT_S = 10.0


def stop_group(process):
    for signum in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(process.pid, signum)
        except ProcessLookupError:
            return
        try:
            process.wait(timeout=STOP_WAIT_S)
            return
        except subprocess.TimeoutExpired:
            continue


def holders_of(pipe_fd):
    """Processes other than this one that hold the pipe behind pipe_fd, as "pid command" texts."""
    target = os.readlink(f"/proc/self/fd/{pipe_fd}")
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        if int(pid) == os.getpid():
            continue
        try:
            fds = os.listdir(f"/proc/{pid}/fd")
            if any(os.readlink(f"/proc/{pid}/fd/{fd}") == target for fd in fds):
                with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                    words = cmdline.read().replace(b"\0", b" ").decode(errors="replace")
                found.append(f"{pid} {words}")
        except OSError:
            continue
    return found


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    stall_s = float(sys.argv[1])
    command = sys.argv[2:]
    env = dict(os.environ, PYTHONUNBUFFERED="1")
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, start_new_session=True, env=env)
    pipe = process.stdout.fileno()
    out = sys.stdout.buffer
    tail = b""
    last_output = time.monotonic()
    exited_at = None
    while True:
        ready, _, _ = select.select([pipe], [], [], 1.0)
        if ready:
            chunk = os.read(pipe, 65536)
            if not chunk:
                break
            out.write(chunk)
            out.flush()
            tail = (tail + chunk)[-TAIL_BYTES:]
            last_output = time.monotonic()
        now = time.monotonic()
        if exited_at is None and process.poll() is not None:
            exited_at = now
        if exited_at is not None and now - exited_at > DRAIN_AFTER_EXIT_S:
            print(f"\nwatchdog: {command[0]} exited with {process.returncode} but its output is "
                  "still held open by:", flush=True)
            for holder in holders_of(pipe):
                print(f"watchdog:   {holder}", flush=True)
            return process.returncode
        if exited_at is None and now - last_output > stall_s:
            print(f"\nwatchdog: no output for {stall_s:.0f} s; stopping {command[0]}. "
                  "The last output, naming the stuck test:", flush=True)
            print(tail.decode(errors="replace").rstrip(), flush=True)
            stop_group(process)
            return 124
    return process.wait()


if __name__ == "__main__":
    sys.exit(main())
