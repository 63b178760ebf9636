"""The content server: plain HTTP GET of the signed index and the content bodies.

Only status 200 serves content; any other path is 404.
"""

import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from .recorder import Recorder

INDEX_PATH = "/content/index"
SIGNATURE_PATH = "/content/index.sig"


class ContentServer:
    def __init__(self, host: str, port: int, bodies: dict, recorder: Recorder):
        self.bodies = bodies
        self.recorder = recorder
        server = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"
            server_version = "world-server"
            # Responses go out at once: a client waiting on a small last segment would otherwise
            # wait for its own delayed acknowledgement first (about 40 ms per GET).
            disable_nagle_algorithm = True

            def do_GET(self):
                server.serve(self, send_body=True)

            def do_HEAD(self):
                server.serve(self, send_body=False)

            def log_message(self, *args):
                pass

        self.httpd = ThreadingHTTPServer((host, port), Handler)
        self.httpd.daemon_threads = True
        self.thread = threading.Thread(target=self.httpd.serve_forever, name="content-http",
                                       daemon=True)

    @property
    def port(self) -> int:
        return self.httpd.server_address[1]

    def start(self) -> None:
        self.thread.start()

    def stop(self) -> None:
        self.httpd.shutdown()
        self.httpd.server_close()

    def serve(self, handler: BaseHTTPRequestHandler, send_body: bool) -> None:
        path = handler.path.split("?", 1)[0]
        body = self.bodies.get(path)
        status = 200 if body is not None else 404
        if body is None:
            body = b"not found\n"
        self.recorder.write("http", method=handler.command, path=path, status=status,
                            length=len(body) if status == 200 else 0,
                            user_agent=handler.headers.get("User-Agent", ""))
        # Status line, headers and body in one write: written apart, the body waits behind the
        # unacknowledged headers.
        head = (f"{handler.protocol_version} {status} {handler.responses[status][0]}\r\n"
                f"Server: {handler.version_string()}\r\n"
                f"Date: {handler.date_time_string()}\r\n"
                f"Content-Type: {'application/octet-stream' if status == 200 else 'text/plain'}\r\n"
                f"Content-Length: {len(body)}\r\n\r\n").encode("latin-1")
        handler.wfile.write(head + body if send_body else head)
