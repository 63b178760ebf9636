"""The TCP and UDP encoders against the byte layouts, with literal expected bytes."""

import struct
import unittest

from tools.world_server import wire

H = bytes.fromhex


class TcpFrameTest(unittest.TestCase):
    def test_hello_frame_layout(self):
        frame = wire.encode_hello(4, b"kest", b"dev-access-phrase1")
        self.assertEqual(len(frame), 134)
        self.assertEqual(frame[:5], H("01 0083 04 04"))
        self.assertEqual(frame[5:69], b"kest" + bytes(60))
        self.assertEqual(frame[69], 18)
        self.assertEqual(frame[70:134], b"dev-access-phrase1" + bytes(46))

    def test_hello_decoding(self):
        cases = [  # (payload, expected (version, name, phrase) or None)
            (wire.encode_hello(4, b"kest", b"p" * 64)[3:], (4, b"kest", b"p" * 64)),
            (wire.encode_hello(3, b"", b"x")[3:], (3, b"", b"x")),
            (wire.encode_hello(4, b"kest", b"x")[3:-1], None),          # 130 bytes
            (wire.encode_hello(4, b"kest", b"x")[3:] + b"\0", None),    # 132 bytes
            (H("04 41") + bytes(129), None),                            # name length 65
            (H("04 00") + bytes(64) + H("41") + bytes(64), None),       # phrase length 65
        ]
        for payload, expected in cases:
            with self.subTest(payload=payload[:3].hex(), size=len(payload)):
                hello = wire.decode_hello(payload)
                if expected is None:
                    self.assertIsNone(hello)
                else:
                    self.assertEqual((hello.version, hello.player_name, hello.access_phrase),
                                     expected)

    def test_welcome_layout_a(self):
        url = b"http://127.0.0.1:8080/"
        payload = wire.encode_welcome(wire.Welcome(
            0x0102030405060708, 27501, 7, 42, (32.0, 1.65, 32.0), (0.0, 1.0, 0.0, 0.0), url, 3,
            0xDEADBEEF, 8))
        self.assertEqual(len(payload), 183)
        expected_fields = [  # (offset, bytes) straight from the layout A column
            (0, H("0102030405060708")),                 # session token
            (8, H("6b6d")),                             # UDP port 27501
            (10, H("00000007")),                        # acknowledged input sequence
            (14, H("0000002a")),                        # entity id
            (18, H("42000000 3fd33333 42000000")),      # spawn position
            (30, H("00000000 3f800000 00000000 00000000")),  # orientation x, y, z, w
            (46, H("0016")),                            # URL length 22
            (48, url + bytes(128 - len(url))),          # URL area
            (176, H("0003")),                           # avatar prefab id
            (178, H("deadbeef")),                       # avatar prefab digest
            (182, H("08")),                             # appearance
        ]
        for offset, expected in expected_fields:
            with self.subTest(offset=offset):
                self.assertEqual(payload[offset:offset + len(expected)], expected)
        self.assertEqual(wire.decode_welcome(payload).content_url, url)

    def test_small_frames(self):
        cases = [
            ("appearance", wire.encode_appearance(0x65, 15), H("00000065 0f")),
            ("frame header", wire.encode_frame(5, b"\xaa"), H("05 0001 aa")),
            ("empty frame", wire.encode_frame(9, b""), H("09 0000")),
            ("chunk id", wire.encode_wire_chunk_id((-1, 0, -32768)), H("ffff 0000 8000 0000")),
            ("horizon", wire.encode_horizon([((1, -1, 2), 0x12345678)], [(-2, 0, 5)]),
             H("01 01 0000  0001 ffff 0002 0000 12345678  fffe 0000 0005 0000")),
            ("empty horizon", wire.encode_horizon([], []), H("00 00 0000")),
        ]
        for name, actual, expected in cases:
            with self.subTest(name):
                self.assertEqual(actual, expected)

    def test_horizon_limits(self):
        self.assertEqual(len(wire.encode_horizon([((0, 0, 0), 0)] * 32, [(0, 0, 0)] * 32)),
                         4 + 12 * 32 + 8 * 32)
        with self.assertRaises(ValueError):
            wire.encode_horizon([((0, 0, 0), 0)] * 33, [])

    def test_frame_reader_cuts_the_stream(self):
        reader = wire.FrameReader()
        stream = wire.encode_frame(2, b"abc") + wire.encode_frame(3, b"") + wire.encode_frame(5, b"xy")
        reader.feed(stream[:2])
        self.assertIsNone(reader.next_frame())
        reader.feed(stream[2:-1])
        self.assertEqual(reader.next_frame(), (2, b"abc"))
        self.assertEqual(reader.next_frame(), (3, b""))
        self.assertIsNone(reader.next_frame())
        self.assertEqual(reader.pending_header(), (5, 2))
        reader.feed(stream[-1:])
        self.assertEqual(reader.next_frame(), (5, b"xy"))


class UdpDatagramTest(unittest.TestCase):
    INPUT = H("474d 1122334455667788 02"
              "00000009 0021 0000 00000000 3f800000 00000000 00000000"
              "00000008 000c 0000 00000000 00000000 00000000 3f800000"
              "00000007 0000 0000 00000000 00000000 00000000 3f800000"
              "00000000 0000 0000 00000000 00000000 00000000 3f800000")

    def test_input_datagram_decoding(self):
        self.assertEqual(len(self.INPUT), 107)
        token, samples = wire.decode_input_datagram(self.INPUT)
        self.assertEqual(token, 0x1122334455667788)
        self.assertEqual([(s.sequence, s.buttons) for s in samples],
                         [(9, 0x21), (8, 0x0C), (7, 0), (0, 0)])
        self.assertEqual(samples[0].orientation, (0.0, 1.0, 0.0, 0.0))
        self.assertEqual(wire.encode_input_datagram(token, samples), self.INPUT)

    def test_input_datagrams_dropped(self):
        cases = [
            ("short", self.INPUT[:-1], "length"),
            ("long", self.INPUT + b"\0", "length"),
            ("magic", b"GN" + self.INPUT[2:], "magic"),
            ("snapshot type", self.INPUT[:10] + b"\x03" + self.INPUT[11:], "type"),
        ]
        for name, data, reason in cases:
            with self.subTest(name):
                self.assertEqual(wire.decode_input_datagram(data), (None, reason))

    POSE = wire.EntityPose(chunk_index=4, x_mm=32000, y_mm=1650, z_mm=-100, pitch_cdeg=-200,
                           yaw_cdeg=18000)

    def test_entity_records(self):
        cases = [
            ("full", wire.encode_full_record(3, 0x65, 3, 1, self.POSE),
             H("03 01 00000065 0003 01 04 00007d00 00000672 ffffff9c ff38 4650 0000 0000")),
            ("pose and chunk index", wire.encode_partial_record(5, self.POSE, with_chunk_index=True),
             H("05 0a 00007d00 00000672 ffffff9c ff38 4650 0000 04")),
            ("pose", wire.encode_partial_record(5, self.POSE),
             H("05 02 00007d00 00000672 ffffff9c ff38 4650 0000")),
            ("despawn", wire.encode_partial_record(2, server_state=2), H("02 04 02")),
            ("pose, state, chunk index",
             wire.encode_partial_record(1, self.POSE, server_state=1, with_chunk_index=True),
             H("01 0e 00007d00 00000672 ffffff9c ff38 4650 0000 01 04")),
        ]
        for name, actual, expected in cases:
            with self.subTest(name):
                self.assertEqual(actual, expected)

    def test_snapshot_layout(self):
        record = wire.encode_partial_record(2, server_state=2)
        snap = wire.encode_snapshot(0x0102030405060708, 0xFFFFFFFE, 0x0005, [record])
        self.assertEqual(snap, H("474d 0102030405060708 03 fffffffe 00000005 01 00 020402"))
        empty = wire.encode_snapshot(1, 0, 0, [])
        self.assertEqual(len(empty), 21)
        full = [wire.encode_full_record(i, i, 3, 1, self.POSE) for i in range(16)]
        self.assertEqual(len(wire.encode_snapshot(1, 0, 0xFFFF, full)), 501)
        with self.assertRaises(ValueError):
            wire.encode_snapshot(1, 0, 0, full + full[:1])
        decoded = wire.decode_snapshot(wire.encode_snapshot(9, 4, 1, full[:1] + [record]))
        self.assertEqual((decoded.token, decoded.ack, decoded.presence_mask), (9, 4, 1))
        self.assertEqual(decoded.records[0][2]["yaw_cdeg"], 18000)
        self.assertEqual(decoded.records[1], (2, 4, {"server_state": 2}))

    def test_layout_constants(self):
        self.assertEqual(struct.calcsize(">HQB"), wire.DATAGRAM_HEADER_BYTES)
        self.assertEqual(wire.INPUT_DATAGRAM_BYTES, 107)
        self.assertEqual(wire.SNAPSHOT_MAX_BYTES, 501)


if __name__ == "__main__":
    unittest.main()
