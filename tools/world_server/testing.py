"""Helpers for tests: run the world server as a child process, read its record, and speak to it
as a minimal client would."""

import json
import os
import re
import select
import socket
import subprocess
import sys
import time
from pathlib import Path

from . import wire

ENTRY = Path(__file__).resolve().parent / "world_server.py"
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
LISTENING = re.compile(rb"^listening tcp=(\d+) udp=(\d+) http=(\d+)$")
START_TIMEOUT_S = 15.0


class WorldServerProcess:
    """The world server in a child process; ports 0 pick free ones (read back when listening)."""

    def __init__(self, record_path, tcp_port=0, udp_port=0, http_port=0, faults=(),
                 stop_after_s=120.0, extra_args=()):
        self.record_path = Path(record_path)
        args = [PYTHON, str(ENTRY), "--tcp-port", str(tcp_port), "--udp-port", str(udp_port),
                "--http-port", str(http_port), "--record", str(record_path),
                "--stop-after", str(stop_after_s), *extra_args]
        for fault in faults:
            args += ["--fault", fault]
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.tcp_port = self.udp_port = self.http_port = None
        self._wait_listening()

    def _wait_listening(self):
        deadline = time.monotonic() + START_TIMEOUT_S
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.process.stdout], [], [], 0.2)
            if ready:
                line = self.process.stdout.readline()
                match = LISTENING.match(line.strip())
                if match:
                    self.tcp_port, self.udp_port, self.http_port = map(int, match.groups())
                    return
                if not line:
                    break
            if self.process.poll() is not None:
                break
        self._end_process()
        reason = self.process.stderr.read().decode(errors="replace")  # ended: EOF is near
        self._close_streams()
        raise RuntimeError("world server did not start: " + reason)

    def stop(self):
        self._end_process()
        self._close_streams()

    def _end_process(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def _close_streams(self):
        for stream in (self.process.stdout, self.process.stderr):
            stream.close()

    def records(self, event=None):
        if not self.record_path.exists():
            return []
        lines = self.record_path.read_text(encoding="utf-8").splitlines()
        records = [json.loads(line) for line in lines if line.strip()]
        return [r for r in records if event is None or r["event"] == event]

    def wait_for_record(self, event, timeout_s=10.0, predicate=lambda r: True):
        deadline = time.monotonic() + timeout_s
        while time.monotonic() < deadline:
            found = [r for r in self.records(event) if predicate(r)]
            if found:
                return found[0]
            time.sleep(0.05)
        return None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def port_is_free(port: int, host="127.0.0.1") -> bool:
    for kind in (socket.SOCK_STREAM, socket.SOCK_DGRAM):
        with socket.socket(socket.AF_INET, kind) as probe:
            if kind == socket.SOCK_STREAM:
                probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            try:
                probe.bind((host, port))
            except OSError:
                return False
    return True


def wait_for_free_ports(ports, timeout_s=60.0) -> bool:
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        if all(port_is_free(p) for p in ports):
            return True
        time.sleep(0.25)
    return False


class TcpTestClient:
    """Sends a hello and reads the frames that come back."""

    def __init__(self, port, host="127.0.0.1", timeout_s=5.0):
        self.sock = socket.create_connection((host, port), timeout=timeout_s)
        self.frames = wire.FrameReader()

    def send_hello(self, name=b"kest", phrase=b"dev-access-phrase1", version=4):
        self.sock.sendall(wire.encode_hello(version, name, phrase))

    def read_frame(self):
        """The next (type, payload), or None once the server has closed the stream."""
        while True:
            frame = self.frames.next_frame()
            if frame is not None:
                return frame
            try:
                data = self.sock.recv(65536)
            except ConnectionResetError:
                return None
            if not data:
                return None
            self.frames.feed(data)

    def close(self):
        self.sock.close()
