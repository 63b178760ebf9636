"""The content server on its own: every response leaves in one piece, so that a client never waits
for a delayed acknowledgement between a response's headers and its body."""

import select
import socket
import unittest

from tools.world_server.content_server import ContentServer
from tools.world_server.recorder import Recorder

MESH_BODY = bytes(range(256)) * 15   # 3840 bytes, about the demo world's largest mesh
READ_TIMEOUT_S = 5.0


class ContentServerTest(unittest.TestCase):
    def setUp(self):
        self.server = ContentServer("127.0.0.1", 0, {"/mesh/room": MESH_BODY}, Recorder())
        self.server.start()
        self.addCleanup(self.server.stop)

    def connect(self):
        connection = socket.create_connection(("127.0.0.1", self.server.port), timeout=READ_TIMEOUT_S)
        self.addCleanup(connection.close)
        return connection

    def first_read(self, connection, method, path):
        """What one receive call gets once the response starts to arrive."""
        connection.sendall(f"{method} {path} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n".encode())
        ready, _, _ = select.select([connection], [], [], READ_TIMEOUT_S)
        self.assertTrue(ready, "no response")
        return connection.recv(1 << 16)

    def test_each_response_arrives_whole_in_its_first_read(self):
        cases = [
            ("GET", "/mesh/room", b"200 OK", b"application/octet-stream", MESH_BODY),
            ("GET", "/mesh/none", b"404 Not Found", b"text/plain", b"not found\n"),
            ("HEAD", "/mesh/room", b"200 OK", b"application/octet-stream", b""),
        ]
        for method, path, status, content_type, body in cases:
            with self.subTest(method=method, path=path):
                data = self.first_read(self.connect(), method, path)
                head, _, rest = data.partition(b"\r\n\r\n")
                lines = head.split(b"\r\n")
                self.assertEqual(lines[0], b"HTTP/1.1 " + status)
                self.assertIn(b"Content-Type: " + content_type, lines)
                length = len(MESH_BODY) if method == "HEAD" else len(body)
                self.assertIn(b"Content-Length: " + str(length).encode(), lines)
                self.assertEqual(rest, body)


if __name__ == "__main__":
    unittest.main()
