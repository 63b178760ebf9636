"""The client says hello to a real world server and applies its welcome."""

import subprocess
import tempfile
import unittest
from pathlib import Path
from unittest import mock

import harness
from tools.world_server import testing, wire
from tools.world_server.testing import TcpTestClient

WELCOME_LINE = "welcome applied"


class HelloE2ETest(unittest.TestCase):
    def test_hello_arrives_and_welcome_is_applied(self):
        harness.require_game(self)
        with tempfile.TemporaryDirectory() as tmp:
            with harness.start_world_server(Path(tmp) / "record.jsonl") as server:
                run = harness.run_game(until=lambda log: WELCOME_LINE in log)
                hello = server.wait_for_record("hello", timeout_s=1.0)
        self.assertIsNotNone(hello, "the world server received no hello")
        self.assertEqual(hello["version"], 4)
        self.assertEqual(hello["player_name"], "kest")
        self.assertTrue(hello["phrase_matched"])
        self.assertTrue(hello["accepted"])
        self.assertIn(WELCOME_LINE, run.log_lines(), f"client.log:\n{run.log}")


class HarnessTest(unittest.TestCase):
    """The harness itself, with a plain Python client in place of game.exe."""

    def test_world_server_on_the_clients_ports(self):
        with tempfile.TemporaryDirectory() as tmp:
            with harness.start_world_server(Path(tmp) / "record.jsonl") as server:
                self.assertEqual((server.tcp_port, server.http_port),
                                 (harness.GAME_TCP_PORT, harness.GAME_HTTP_PORT))
                client = TcpTestClient(harness.GAME_TCP_PORT)
                client.send_hello()
                frame_type, payload = client.read_frame()
                client.close()
                hello = server.wait_for_record("hello")
        self.assertEqual(frame_type, wire.FRAME_WELCOME)
        welcome = wire.decode_welcome(payload)
        self.assertEqual(welcome.content_url, b"http://127.0.0.1:8080/")
        self.assertEqual((hello["version"], hello["player_name"], hello["phrase_matched"]),
                         (4, "kest", True))

    def test_server_expects_the_builds_hello_settings(self):
        with tempfile.TemporaryDirectory() as tmp:
            build = Path(tmp) / "build"
            build.mkdir()
            with mock.patch.object(harness, "BUILD_DIR", build):
                self.assertEqual(harness.hello_settings_args(tmp), [])  # not built: defaults
                (build / "CMakeCache.txt").write_text(
                    "GAME_PLAYER_NAME:STRING=rowan\nGAME_ACCESS_PHRASE:STRING=a phrase=x\n")
                args = harness.hello_settings_args(tmp)
            self.assertEqual(args[:3], ["--player-name", "rowan", "--access-phrase-file"])
            self.assertNotIn("a phrase=x", args)
            phrase_path = Path(args[3])
            self.assertEqual(phrase_path.read_bytes(), b"a phrase=x\n")
            self.assertEqual(phrase_path.stat().st_mode & 0o777, 0o600)
            with testing.WorldServerProcess(Path(tmp) / "record.jsonl", extra_args=args) as server:
                client = TcpTestClient(server.tcp_port)
                client.send_hello(name=b"rowan", phrase=b"a phrase=x")
                frame_type, _ = client.read_frame()
                client.close()
        self.assertEqual(frame_type, wire.FRAME_WELCOME)

    def test_run_game_leaves_no_client_behind(self):
        """A stand-in client that never exits: it is stopped on a timeout, and also when the
        wait itself is interrupted."""
        real_popen = subprocess.Popen
        started = []

        def stand_in(args, **kwargs):
            kwargs.pop("cwd", None)
            started.append(real_popen(["sleep", "60"], **kwargs))
            return started[-1]

        def interrupt(_log):
            raise KeyboardInterrupt

        with tempfile.TemporaryDirectory() as tmp, \
                mock.patch.object(harness, "CLIENT_LOG", Path(tmp) / "client.log"), \
                mock.patch.object(harness, "CHUNK_CACHE_DIR", Path(tmp) / "cache"), \
                mock.patch.object(harness.subprocess, "Popen", stand_in):
            run = harness.run_game(timeout_s=0.5)
            with self.assertRaises(KeyboardInterrupt):
                harness.run_game(timeout_s=30.0, until=interrupt)
        self.assertEqual((run.exit_code, run.timed_out), (None, True))
        self.assertEqual([p.poll() is not None for p in started], [True, True])


if __name__ == "__main__":
    unittest.main()
