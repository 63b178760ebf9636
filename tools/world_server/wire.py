"""Wire formats of the game server: TCP frames and messages, UDP input and snapshot datagrams.

Every multi-byte field on the wire is big-endian; a float travels as the big-endian bit pattern
of an IEEE-754 single.
"""

import struct
from dataclasses import dataclass, field
from typing import List, Optional, Tuple

# --- TCP ---------------------------------------------------------------------------------

FRAME_HEADER_BYTES = 3
MAX_FRAME_PAYLOAD_BYTES = 0xFFFF
CLIENT_MAX_FRAME_PAYLOAD_BYTES = 4093  # the client's 4096-byte receive buffer less the header

FRAME_HELLO = 1
FRAME_WELCOME = 2
FRAME_APPEARANCE = 3
FRAME_HORIZON = 5

PROTOCOL_VERSION = 4
HELLO_PAYLOAD_BYTES = 131
HELLO_TEXT_AREA_BYTES = 64
WELCOME_PAYLOAD_BYTES = 183  # layout A, with a 64-bit session token
WELCOME_URL_AREA_BYTES = 128
APPEARANCE_PAYLOAD_BYTES = 5
HORIZON_MAX_LOADS = 32
HORIZON_MAX_UNLOADS = 32
HORIZON_LOAD_ENTRY_BYTES = 12
WIRE_CHUNK_ID_BYTES = 8

ChunkId = Tuple[int, int, int]


def encode_frame(frame_type: int, payload: bytes) -> bytes:
    if not 0 <= frame_type <= 0xFF or len(payload) > MAX_FRAME_PAYLOAD_BYTES:
        raise ValueError("frame type or payload length does not fit the frame header")
    return struct.pack(">BH", frame_type, len(payload)) + payload


class FrameReader:
    """Cuts a TCP byte stream into (type, payload) frames."""

    def __init__(self):
        self._buffer = bytearray()

    def feed(self, data: bytes) -> None:
        self._buffer += data

    def pending_header(self) -> Optional[Tuple[int, int]]:
        """(type, payload length) of the frame at the front, once its header is in."""
        if len(self._buffer) < FRAME_HEADER_BYTES:
            return None
        return struct.unpack_from(">BH", self._buffer, 0)

    def next_frame(self) -> Optional[Tuple[int, bytes]]:
        header = self.pending_header()
        if header is None:
            return None
        frame_type, length = header
        if len(self._buffer) < FRAME_HEADER_BYTES + length:
            return None
        payload = bytes(self._buffer[FRAME_HEADER_BYTES:FRAME_HEADER_BYTES + length])
        del self._buffer[:FRAME_HEADER_BYTES + length]
        return frame_type, payload


@dataclass
class Hello:
    version: int
    player_name: bytes
    access_phrase: bytes


def encode_hello(version: int, player_name: bytes, access_phrase: bytes) -> bytes:
    """The whole 134-byte hello frame, as the client sends it."""
    if len(player_name) > HELLO_TEXT_AREA_BYTES or len(access_phrase) > HELLO_TEXT_AREA_BYTES:
        raise ValueError("hello text longer than its 64-byte area")
    payload = (struct.pack(">BB", version, len(player_name))
               + player_name.ljust(HELLO_TEXT_AREA_BYTES, b"\0")
               + struct.pack(">B", len(access_phrase))
               + access_phrase.ljust(HELLO_TEXT_AREA_BYTES, b"\0"))
    return encode_frame(FRAME_HELLO, payload)


def decode_hello(payload: bytes) -> Optional[Hello]:
    """A hello payload of exactly 131 bytes whose lengths fit their areas, else None."""
    if len(payload) != HELLO_PAYLOAD_BYTES:
        return None
    version, name_len = payload[0], payload[1]
    phrase_len = payload[2 + HELLO_TEXT_AREA_BYTES]
    if name_len > HELLO_TEXT_AREA_BYTES or phrase_len > HELLO_TEXT_AREA_BYTES:
        return None
    name = payload[2:2 + name_len]
    phrase_start = 3 + HELLO_TEXT_AREA_BYTES
    return Hello(version, bytes(name), bytes(payload[phrase_start:phrase_start + phrase_len]))


@dataclass
class Welcome:
    session_token: int
    udp_port: int
    acked_input_seq: int
    entity_id: int
    spawn_position: Tuple[float, float, float]
    spawn_orientation: Tuple[float, float, float, float]
    content_url: bytes
    avatar_prefab_id: int
    avatar_prefab_hash: int
    appearance: int


_WELCOME_LAYOUT_A = ">QHII3f4fH128sHIB"


def encode_welcome(w: Welcome) -> bytes:
    """Welcome payload in layout A (183 bytes)."""
    if len(w.content_url) > WELCOME_URL_AREA_BYTES:
        raise ValueError("content URL longer than the welcome's 128-byte area")
    payload = struct.pack(_WELCOME_LAYOUT_A, w.session_token, w.udp_port, w.acked_input_seq,
                          w.entity_id, *w.spawn_position, *w.spawn_orientation,
                          len(w.content_url), w.content_url.ljust(WELCOME_URL_AREA_BYTES, b"\0"),
                          w.avatar_prefab_id, w.avatar_prefab_hash, w.appearance)
    assert len(payload) == WELCOME_PAYLOAD_BYTES
    return payload


def decode_welcome(payload: bytes) -> Optional[Welcome]:
    """Layout A only (the only one this server sends); used by tests and test clients."""
    if len(payload) < WELCOME_PAYLOAD_BYTES:
        return None
    f = struct.unpack_from(_WELCOME_LAYOUT_A, payload, 0)
    url_len = f[11]
    return Welcome(f[0], f[1], f[2], f[3], tuple(f[4:7]), tuple(f[7:11]),
                   f[12][:min(url_len, WELCOME_URL_AREA_BYTES)], f[13], f[14], f[15])


def encode_appearance(entity_id: int, appearance: int) -> bytes:
    return struct.pack(">IB", entity_id, appearance)


def encode_wire_chunk_id(chunk: ChunkId) -> bytes:
    x, y, z = chunk
    return struct.pack(">hhhH", x, y, z, 0)


def encode_horizon(loads: List[Tuple[ChunkId, int]], unloads: List[ChunkId]) -> bytes:
    """loads: (chunk id, digest of its declared body); unloads: chunk ids."""
    if len(loads) > HORIZON_MAX_LOADS or len(unloads) > HORIZON_MAX_UNLOADS:
        raise ValueError("horizon frame lists more than 32 loads or unloads")
    payload = struct.pack(">BBH", len(loads), len(unloads), 0)
    for chunk, digest in loads:
        payload += encode_wire_chunk_id(chunk) + struct.pack(">I", digest)
    for chunk in unloads:
        payload += encode_wire_chunk_id(chunk)
    return payload


def decode_horizon(payload: bytes):
    """(loads, unloads) or None; used by tests and test clients."""
    if len(payload) < 4:
        return None
    n_load, n_unload = payload[0], payload[1]
    if len(payload) < 4 + HORIZON_LOAD_ENTRY_BYTES * n_load + WIRE_CHUNK_ID_BYTES * n_unload:
        return None
    loads, unloads, offset = [], [], 4
    for _ in range(n_load):
        x, y, z, _pad, digest = struct.unpack_from(">hhhHI", payload, offset)
        loads.append(((x, y, z), digest))
        offset += HORIZON_LOAD_ENTRY_BYTES
    for _ in range(n_unload):
        x, y, z, _pad = struct.unpack_from(">hhhH", payload, offset)
        unloads.append((x, y, z))
        offset += WIRE_CHUNK_ID_BYTES
    return loads, unloads


# --- UDP ---------------------------------------------------------------------------------

DATAGRAM_MAGIC = 0x474D
DATAGRAM_HEADER_BYTES = 11
DATAGRAM_INPUT = 2
DATAGRAM_SNAPSHOT = 3
INPUT_SAMPLES_PER_DATAGRAM = 4
INPUT_SAMPLE_BYTES = 24
INPUT_DATAGRAM_BYTES = DATAGRAM_HEADER_BYTES + INPUT_SAMPLES_PER_DATAGRAM * INPUT_SAMPLE_BYTES
SNAPSHOT_BODY_HEADER_BYTES = 10
SNAPSHOT_MAX_RECORDS = 16
FULL_RECORD_BYTES = 30
SNAPSHOT_MAX_BYTES = DATAGRAM_HEADER_BYTES + SNAPSHOT_BODY_HEADER_BYTES \
    + SNAPSHOT_MAX_RECORDS * FULL_RECORD_BYTES

BUTTON_W = 0x01
BUTTON_S = 0x02
BUTTON_A = 0x04
BUTTON_D = 0x08
BUTTON_SPACE = 0x20

RECORD_FULL = 0x01
RECORD_POSE = 0x02
RECORD_STATE = 0x04
RECORD_CHUNK_INDEX = 0x08

SERVER_STATE_ALIVE = 0x01
SERVER_STATE_DESPAWN = 0x02  # in a partial record: the client frees the slot

assert INPUT_DATAGRAM_BYTES == 107 and SNAPSHOT_MAX_BYTES == 501


def encode_datagram_header(token: int, datagram_type: int) -> bytes:
    return struct.pack(">HQB", DATAGRAM_MAGIC, token, datagram_type)


@dataclass
class InputSample:
    sequence: int
    buttons: int
    orientation: Tuple[float, float, float, float]


def encode_input_datagram(token: int, samples: List[InputSample]) -> bytes:
    """The client's 107-byte input datagram, newest sample first; used by test clients."""
    assert len(samples) == INPUT_SAMPLES_PER_DATAGRAM
    out = encode_datagram_header(token, DATAGRAM_INPUT)
    for s in samples:
        out += struct.pack(">IHH4f", s.sequence, s.buttons, 0, *s.orientation)
    return out


def decode_input_datagram(data: bytes):
    """(token, samples newest first) or (None, reason) for anything that is not an input datagram."""
    if len(data) != INPUT_DATAGRAM_BYTES:
        return None, "length"
    magic, token, datagram_type = struct.unpack_from(">HQB", data, 0)
    if magic != DATAGRAM_MAGIC:
        return None, "magic"
    if datagram_type != DATAGRAM_INPUT:
        return None, "type"
    samples = []
    for i in range(INPUT_SAMPLES_PER_DATAGRAM):
        seq, buttons, _zero, qx, qy, qz, qw = struct.unpack_from(
            ">IHH4f", data, DATAGRAM_HEADER_BYTES + i * INPUT_SAMPLE_BYTES)
        samples.append(InputSample(seq, buttons, (qx, qy, qz, qw)))
    return token, samples


@dataclass
class EntityPose:
    """A position in millimetres from the origin of neighbourhood chunk `chunk_index`."""
    chunk_index: int
    x_mm: int
    y_mm: int
    z_mm: int
    pitch_cdeg: int
    yaw_cdeg: int


def encode_full_record(slot: int, entity_id: int, mesh_id: int, server_state: int,
                       pose: EntityPose) -> bytes:
    record = struct.pack(">BBIHBBiiihhhH", slot, RECORD_FULL, entity_id, mesh_id, server_state,
                         pose.chunk_index, pose.x_mm, pose.y_mm, pose.z_mm, pose.pitch_cdeg,
                         pose.yaw_cdeg, 0, 0)
    assert len(record) == FULL_RECORD_BYTES
    return record


def encode_partial_record(slot: int, pose: Optional[EntityPose] = None,
                          server_state: Optional[int] = None, with_chunk_index: bool = False) -> bytes:
    """Pose, then state, then chunk index (taken from the pose), each only when given."""
    flags = (RECORD_POSE if pose else 0) | (RECORD_STATE if server_state is not None else 0)
    if with_chunk_index:
        assert pose is not None
        flags |= RECORD_CHUNK_INDEX
    record = struct.pack(">BB", slot, flags)
    if pose:
        record += struct.pack(">iiihhh", pose.x_mm, pose.y_mm, pose.z_mm, pose.pitch_cdeg,
                              pose.yaw_cdeg, 0)
    if server_state is not None:
        record += struct.pack(">B", server_state)
    if with_chunk_index:
        record += struct.pack(">B", pose.chunk_index)
    return record


def encode_snapshot(token: int, ack: int, presence_mask: int, records: List[bytes]) -> bytes:
    if len(records) > SNAPSHOT_MAX_RECORDS:
        raise ValueError("snapshot holds more than 16 records")
    out = encode_datagram_header(token, DATAGRAM_SNAPSHOT)
    out += struct.pack(">IIBB", ack, presence_mask, len(records), 0) + b"".join(records)
    if len(out) > SNAPSHOT_MAX_BYTES:
        raise ValueError("snapshot longer than the client's 501-byte buffer")
    return out


@dataclass
class Snapshot:
    token: int
    ack: int
    presence_mask: int
    records: list = field(default_factory=list)  # (slot, flags, dict of fields)


def decode_snapshot(data: bytes) -> Optional[Snapshot]:
    """Reads a snapshot the way the client must; None when malformed. For tests."""
    if len(data) < DATAGRAM_HEADER_BYTES + SNAPSHOT_BODY_HEADER_BYTES:
        return None
    magic, token, datagram_type = struct.unpack_from(">HQB", data, 0)
    if magic != DATAGRAM_MAGIC or datagram_type != DATAGRAM_SNAPSHOT:
        return None
    ack, mask, count = struct.unpack_from(">IIB", data, DATAGRAM_HEADER_BYTES)
    if count > SNAPSHOT_MAX_RECORDS:
        return None
    snap, pos = Snapshot(token, ack, mask), DATAGRAM_HEADER_BYTES + SNAPSHOT_BODY_HEADER_BYTES
    for _ in range(count):
        if len(data) - pos < 2:
            return None
        slot, flags = data[pos], data[pos + 1]
        size = FULL_RECORD_BYTES if flags & RECORD_FULL else \
            2 + (18 if flags & RECORD_POSE else 0) + (1 if flags & RECORD_STATE else 0) \
            + (1 if flags & RECORD_CHUNK_INDEX else 0)
        if len(data) - pos < size:
            return None
        fields = {}
        if flags & RECORD_FULL:
            (fields["entity_id"], fields["mesh_id"], fields["server_state"], fields["chunk_index"],
             fields["x_mm"], fields["y_mm"], fields["z_mm"], fields["pitch_cdeg"],
             fields["yaw_cdeg"]) = struct.unpack_from(">IHBBiiihh", data, pos + 2)
        else:
            at = pos + 2
            if flags & RECORD_POSE:
                (fields["x_mm"], fields["y_mm"], fields["z_mm"], fields["pitch_cdeg"],
                 fields["yaw_cdeg"]) = struct.unpack_from(">iiihh", data, at)
                at += 18
            if flags & RECORD_STATE:
                fields["server_state"] = data[at]
                at += 1
            if flags & RECORD_CHUNK_INDEX:
                fields["chunk_index"] = data[at]
        snap.records.append((slot, flags, fields))
        pos += size
    return snap if pos == len(data) else None
