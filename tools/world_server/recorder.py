"""The record of what the server received: JSON lines, one object per event, flushed at once.

Secrets are never written: the access phrase appears only as whether it matched, and session
tokens only as whether a datagram's token matched a session.
"""

import json
import threading
import time


class Recorder:
    def __init__(self, path=None):
        self._file = open(path, "a", encoding="utf-8") if path else None
        self._lock = threading.Lock()

    def write(self, event: str, **fields) -> None:
        if self._file is None:
            return
        line = json.dumps({"event": event, "time": round(time.time(), 3), **fields})
        with self._lock:
            self._file.write(line + "\n")
            self._file.flush()

    def close(self) -> None:
        with self._lock:
            if self._file is not None:
                self._file.close()
                self._file = None
