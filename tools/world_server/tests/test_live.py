"""A short live run: the server on free ports, a hello over TCP, the index over HTTP and an
input datagram over UDP."""

import contextlib
import io
import math
import tempfile
import socket
import unittest
import urllib.error
import urllib.request
from pathlib import Path

from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PublicKey

from tools.world_server import content_formats as cf
from tools.world_server import faults, motion, signing, wire, world_server
from tools.world_server.testing import TcpTestClient, WorldServerProcess


def http_get(port, path):
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}{path}", timeout=5) as response:
            return response.status, response.read()
    except urllib.error.HTTPError as error:
        return error.code, b""


class LiveServerTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def start(self, *fault_names):
        server = WorldServerProcess(Path(self.tmp.name) / "record.jsonl", faults=fault_names)
        self.addCleanup(server.stop)
        return server

    def test_session_over_tcp_http_and_udp(self):
        server = self.start()
        client = TcpTestClient(server.tcp_port)
        self.addCleanup(client.close)
        client.send_hello()
        frame_type, payload = client.read_frame()
        self.assertEqual(frame_type, wire.FRAME_WELCOME)
        self.assertEqual(len(payload), wire.WELCOME_PAYLOAD_BYTES)
        welcome = wire.decode_welcome(payload)
        self.assertEqual(welcome.udp_port, server.udp_port)
        self.assertEqual(welcome.content_url, f"http://127.0.0.1:{server.http_port}/".encode())
        self.assertEqual(welcome.spawn_position, (32.0, 1.649999976158142, 32.0))
        self.assertNotEqual(welcome.entity_id, 0)

        frame_type, payload = client.read_frame()
        self.assertEqual(frame_type, wire.FRAME_HORIZON)
        loads, unloads = wire.decode_horizon(payload)
        self.assertIn((0, 0, 0), [chunk for chunk, _ in loads])
        self.assertEqual(unloads, [])

        status, index = http_get(server.http_port, "/content/index")
        self.assertEqual(status, 200)
        status, signature = http_get(server.http_port, "/content/index.sig")
        self.assertEqual((status, len(signature)), (200, 64))
        public_hex = signing.public_key_hex(signing.load_signing_key())
        Ed25519PublicKey.from_public_bytes(bytes.fromhex(public_hex)).verify(signature, index)
        for chunk, digest in loads:
            status, body = http_get(server.http_port, "/chunk/" + "_".join(map(str, chunk)))
            self.assertEqual(status, 200)
            self.assertEqual(cf.chunk_declared_digest(body), digest)
        self.assertEqual(http_get(server.http_port, "/chunk/9_9_9")[0], 404)
        self.assertEqual(http_get(server.http_port, "/prefab/")[0], 404)

        udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(udp.close)
        udp.settimeout(5)
        forward = motion.yaw_pitch_quat(0.0, 0.0)
        samples = [wire.InputSample(s, wire.BUTTON_W, forward) for s in (3, 2, 1)]
        samples.append(wire.InputSample(0, 0, (0.0, 0.0, 0.0, 1.0)))
        udp.sendto(wire.encode_input_datagram(welcome.session_token, samples),
                   ("127.0.0.1", server.udp_port))
        snapshot = None
        while snapshot is None or snapshot.ack != 3:
            data, sender = udp.recvfrom(2048)
            self.assertEqual(sender[1], server.udp_port)
            snapshot = wire.decode_snapshot(data)
            self.assertIsNotNone(snapshot)
        self.assertEqual(snapshot.token, welcome.session_token)
        own = [r for r in snapshot.records if r[0] == 0][0]
        self.assertEqual(own[2]["entity_id"], welcome.entity_id)
        self.assertEqual(own[2]["z_mm"], 32000 + 300)  # three 1/60 s steps at 6 units/s
        self.assertTrue(snapshot.presence_mask & 1)

        hello = server.wait_for_record("hello")
        self.assertEqual((hello["version"], hello["player_name"], hello["phrase_matched"],
                          hello["accepted"]), (4, "kest", True, True))
        record = server.wait_for_record("input")
        self.assertEqual([s["sequence"] for s in record["samples"]], [3, 2, 1, 0])
        self.assertEqual(record["applied"], [1, 2, 3])
        text = server.record_path.read_text()
        self.assertNotIn("dev-access-phrase1", text)
        self.assertNotIn(str(welcome.session_token), text)
        self.assertIsNotNone(server.wait_for_record(
            "http", predicate=lambda r: r["path"] == "/content/index" and r["status"] == 200))

    def test_bad_hellos_are_closed(self):
        server = self.start()
        cases = [("phrase", dict(phrase=b"wrong-phrase")), ("version", dict(version=3)),
                 ("name", dict(name=b"someone"))]
        for name, hello in cases:
            with self.subTest(name):
                client = TcpTestClient(server.tcp_port)
                client.send_hello(**hello)
                self.assertIsNone(client.read_frame())
                client.close()
        refused = server.records("hello")
        self.assertEqual([r["accepted"] for r in refused], [False, False, False])
        self.assertEqual([r["phrase_matched"] for r in refused], [False, True, True])
        self.assertNotIn("wrong-phrase", server.record_path.read_text())
        client = TcpTestClient(server.tcp_port)  # a first frame of another type is refused at once
        client.sock.sendall(wire.encode_frame(wire.FRAME_HORIZON, b""))
        self.assertIsNone(client.read_frame())
        client.close()

    def test_stream_faults(self):
        cases = [  # (fault, frame types the client sees before the stream ends)
            (faults.CLOSE_BEFORE_CHUNK, [wire.FRAME_WELCOME]),
            (faults.SILENT, None),
        ]
        for fault, expected in cases:
            with self.subTest(fault):
                server = self.start(fault)
                client = TcpTestClient(server.tcp_port, timeout_s=1.0)
                client.send_hello()
                seen = []
                try:
                    while (frame := client.read_frame()) is not None:
                        seen.append(frame[0])
                except socket.timeout:
                    seen = None if not seen else seen
                client.close()
                self.assertEqual(seen, expected)
                server.stop()

    def play(self, server):
        """Hello, welcome, then one input datagram: the server takes the client as playing."""
        client = TcpTestClient(server.tcp_port)
        self.addCleanup(client.close)
        client.send_hello()
        welcome = wire.decode_welcome(client.read_frame()[1])
        udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(udp.close)
        udp.settimeout(5)
        idle = [wire.InputSample(s, 0, (0.0, 0.0, 0.0, 1.0)) for s in (1, 0, 0, 0)]
        udp.sendto(wire.encode_input_datagram(welcome.session_token, idle),
                   ("127.0.0.1", server.udp_port))
        return client, udp, welcome

    def test_play_time_stream_faults(self):
        cases = [  # (fault, type of the last frame before the stream ends, or None: stays open)
            (faults.UNKNOWN_FRAME, faults.UNKNOWN_FRAME_TYPE),
            (faults.BAD_HORIZON, wire.FRAME_HORIZON),
            (faults.CLOSE_AFTER_CHUNK, "closed"),
        ]
        for fault, expected in cases:
            with self.subTest(fault):
                server = self.start(fault)
                client, _, _ = self.play(server)
                frames = []
                while (frame := client.read_frame()) is not None:
                    frames.append(frame)
                    if frame[0] not in (wire.FRAME_WELCOME, wire.FRAME_APPEARANCE,
                                        wire.FRAME_HORIZON) or len(frames) > 20:
                        break
                    if fault == faults.BAD_HORIZON and frame[0] == wire.FRAME_HORIZON \
                            and wire.decode_horizon(frame[1]) is None:
                        break
                if expected == "closed":
                    self.assertIsNone(frame)
                    self.assertIsNotNone(server.wait_for_record("tcp_closed"))
                else:
                    self.assertEqual(frames[-1][0], expected)
                    if fault == faults.BAD_HORIZON:
                        self.assertEqual(frames[-1][1][:2], b"\x02\x00")
                        self.assertIsNone(wire.decode_horizon(frames[-1][1]))
                server.stop()

    def test_snapshot_faults(self):
        for fault in (faults.MALFORMED_SNAPSHOT, faults.FOREIGN_TOKEN, faults.FOREIGN_PORT):
            with self.subTest(fault):
                server = self.start(fault)
                _, udp, welcome = self.play(server)
                for _ in range(6):
                    data, sender = udp.recvfrom(2048)
                    snapshot = wire.decode_snapshot(data)
                    if fault == faults.MALFORMED_SNAPSHOT:
                        self.assertIsNone(snapshot)
                    elif fault == faults.FOREIGN_TOKEN:
                        self.assertNotEqual(snapshot.token, welcome.session_token)
                        self.assertEqual(sender[1], server.udp_port)
                    else:
                        self.assertEqual(snapshot.token, welcome.session_token)
                        self.assertNotEqual(sender[1], server.udp_port)
                server.stop()

    def test_walking_across_a_border_from_a_chosen_spawn_moves_the_horizon(self):
        """Spawned 2 units from the spawn chunk's -Z border and facing it, the player crosses it
        with the 21st W sample (0.1 units each): the row behind leaves the 3 x 3 neighbourhood
        and the row two chunks ahead enters it, in one horizon frame."""
        server = WorldServerProcess(Path(self.tmp.name) / "record.jsonl",
                                    extra_args=["--spawn", "32,1.65,2"])
        self.addCleanup(server.stop)
        client = TcpTestClient(server.tcp_port)
        self.addCleanup(client.close)
        client.send_hello()
        welcome = wire.decode_welcome(client.read_frame()[1])
        self.assertEqual(welcome.spawn_position, (32.0, 1.649999976158142, 2.0))
        frame_type, payload = client.read_frame()
        self.assertEqual(frame_type, wire.FRAME_HORIZON)
        first_loads, _ = wire.decode_horizon(payload)
        self.assertEqual([c for c, _ in first_loads],  # the player's own chunk first
                         [(0, 0, 0), (-1, 0, 1), (0, 0, 1), (1, 0, 0), (1, 0, 1)])

        udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(udp.close)
        facing = motion.yaw_pitch_quat(math.pi, 0.0)  # towards -Z
        for newest in range(4, 25, 4):  # samples 1 to 24, four to a datagram, newest first
            samples = [wire.InputSample(s, wire.BUTTON_W, facing) for s in range(newest, newest - 4, -1)]
            udp.sendto(wire.encode_input_datagram(welcome.session_token, samples),
                       ("127.0.0.1", server.udp_port))
        while True:
            frame_type, payload = client.read_frame()
            if frame_type == wire.FRAME_HORIZON:
                break
        loads, unloads = wire.decode_horizon(payload)
        self.assertEqual(sorted(c for c, _ in loads), [(-1, 0, -2), (0, 0, -2), (1, 0, -2)])
        self.assertEqual(sorted(unloads), [(-1, 0, 1), (0, 0, 1), (1, 0, 1)])

    def test_spawn_must_be_three_finite_numbers(self):
        self.assertEqual(world_server.parse_args(["--spawn", "1,-2.5,3e1"]).spawn, (1.0, -2.5, 30.0))
        for text in ("1,2", "1,2,3,4", "a,b,c", "1,nan,3", "1,inf,3"):
            with self.subTest(text), contextlib.redirect_stderr(io.StringIO()) as stderr:
                with self.assertRaises(SystemExit):
                    world_server.parse_args(["--spawn", text])
                self.assertIn("not three finite numbers", stderr.getvalue())

    def test_start_failure_reports_the_servers_reason(self):
        busy = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.addCleanup(busy.close)
        busy.bind(("127.0.0.1", 0))
        busy.listen()
        with self.assertRaisesRegex(RuntimeError, "did not start: .*[Aa]ddress already in use"):
            WorldServerProcess(Path(self.tmp.name) / "record.jsonl",
                               tcp_port=busy.getsockname()[1])

    def test_content_faults(self):
        server = self.start(faults.MISSING_CHUNK, faults.BAD_INDEX_SIGNATURE)
        _, index = http_get(server.http_port, "/content/index")
        _, signature = http_get(server.http_port, "/content/index.sig")
        public_hex = signing.public_key_hex(signing.load_signing_key())
        with self.assertRaises(Exception):
            Ed25519PublicKey.from_public_bytes(bytes.fromhex(public_hex)).verify(signature, index)
        self.assertEqual(http_get(server.http_port, "/chunk/1_0_0")[0], 404)
        self.assertEqual(http_get(server.http_port, "/chunk/0_0_0")[0], 200)


if __name__ == "__main__":
    unittest.main()
