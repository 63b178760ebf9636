"""The game server: the TCP session (hello, welcome, horizon and appearance frames) and the UDP
exchange (input datagrams in, snapshots out), with the demo world's walkers moving in it."""

import asyncio
import hmac
import itertools
import math
import secrets
import socket
import sys
import time
from dataclasses import dataclass, field
from typing import Dict, List, Optional, Set, Tuple

from . import demo_world, faults, motion, wire
from .recorder import Recorder

HELLO_TIMEOUT_S = 10.0
SNAPSHOT_HZ = 30.0
FULL_RECORD_REFRESH_S = 1.0        # a full record again after this long, in case one was lost
DESPAWN_REPEATS = 3                # snapshots that repeat a despawn record
APPEARANCE_CHANGE_S = 4.0          # one walker changes colour this often
APPEARANCE_COLOURS = 16
LOCAL_PLAYER_SLOT = 0
ENTITY_SLOTS = 16
MAX_RECORDED_DROPS = 200           # a flood of junk datagrams does not fill the record
TCP_READ_BYTES = 4096


@dataclass
class ServerConfig:
    host: str = "127.0.0.1"
    tcp_port: int = 27500
    udp_port: int = 27501
    http_port: int = 8080
    content_host: Optional[str] = None   # host named in the welcome's URL; default: ours
    player_name: bytes = b"kest"
    access_phrase: bytes = b"dev-access-phrase1"
    faults: Set[str] = field(default_factory=set)
    spawn_position: Tuple[float, float, float] = demo_world.SPAWN_POSITION  # every player's


@dataclass
class PlayerSession:
    token: int
    entity_id: int
    appearance: int
    peer_ip: str
    writer: asyncio.StreamWriter
    player: motion.PlayerState
    tcp_open: bool = True
    udp_addr: Optional[tuple] = None
    last_applied_seq: int = 0
    playing: bool = False                    # its first input datagram has arrived
    loaded_chunks: Set[tuple] = field(default_factory=set)
    slot_of: Dict[int, int] = field(default_factory=dict)      # entity id -> slot
    full_sent_at: Dict[int, float] = field(default_factory=dict)  # slot -> time
    despawning: Dict[int, int] = field(default_factory=dict)   # slot -> repeats left
    malformed_turn: int = 0


def log(text: str) -> None:
    print(f"world_server: {text}", file=sys.stderr, flush=True)


class GameServer:
    def __init__(self, config: ServerConfig, chunk_digests: dict, avatar_prefab_hash: int,
                 recorder: Recorder):
        self.config = config
        self.chunk_digests = chunk_digests
        self.avatar_prefab_hash = avatar_prefab_hash
        self.recorder = recorder
        self.sessions: Dict[int, PlayerSession] = {}   # token -> session
        self.entity_ids = itertools.count(1)
        self.walkers = [demo_world.Walker(**vars(w)) for w in demo_world.WALKERS]
        self.started_at = time.monotonic()
        self.next_appearance_change = self.started_at + APPEARANCE_CHANGE_S
        self.appearance_turn = 0
        self.dropped_recorded = 0
        self.tcp_server = None
        self.udp_transport = None
        self.foreign_socket = None
        self.tick_task = None

    # --- lifecycle ---------------------------------------------------------------------

    async def start(self) -> None:
        loop = asyncio.get_running_loop()
        self.tcp_server = await asyncio.start_server(self.handle_client, self.config.host,
                                                     self.config.tcp_port, reuse_address=True)
        self.udp_transport, _ = await loop.create_datagram_endpoint(
            lambda: _UdpProtocol(self), local_addr=(self.config.host, self.config.udp_port))
        if faults.FOREIGN_PORT in self.config.faults:
            self.foreign_socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            self.foreign_socket.bind((self.config.host, 0))
            self.foreign_socket.setblocking(False)
        self.tick_task = asyncio.create_task(self.tick_loop())

    @property
    def tcp_port(self) -> int:
        return self.tcp_server.sockets[0].getsockname()[1]

    @property
    def udp_port(self) -> int:
        return self.udp_transport.get_extra_info("sockname")[1]

    async def stop(self) -> None:
        self.tick_task.cancel()
        self.tcp_server.close()
        for session in list(self.sessions.values()):
            session.writer.close()
        self.udp_transport.close()
        if self.foreign_socket:
            self.foreign_socket.close()

    # --- TCP ---------------------------------------------------------------------------

    async def handle_client(self, reader: asyncio.StreamReader, writer: asyncio.StreamWriter):
        peer_ip, peer_port = writer.get_extra_info("peername")[:2]
        try:
            hello = await asyncio.wait_for(self.read_hello(reader, peer_ip, peer_port),
                                           HELLO_TIMEOUT_S)
        except (asyncio.TimeoutError, ConnectionError):
            hello = None
            self.recorder.write("hello_missing", peer=peer_ip)
        if hello is None:
            writer.close()
            return
        session = self.open_session(hello, peer_ip, writer)
        bytes_after_hello = 0
        try:
            if faults.SILENT not in self.config.faults:
                self.send_welcome(session, writer.get_extra_info("sockname")[0])
                if faults.CLOSE_BEFORE_CHUNK in self.config.faults:
                    await self.close_stream(session, "close-before-chunk")
                else:
                    self.update_horizon(session)
                    self.send_known_appearances(session)
                    self.announce_player(session)
            await writer.drain()
            while session.tcp_open:
                data = await reader.read(TCP_READ_BYTES)
                if not data:
                    break
                bytes_after_hello += len(data)
        except ConnectionError:
            pass
        if session.tcp_open:
            # The client sends nothing after its hello: any bytes here would be a second hello or
            # a stray frame, which tests look for per connection (peer_port).
            self.recorder.write("tcp_closed", by="client", entity_id=session.entity_id,
                                peer_port=peer_port, bytes_after_hello=bytes_after_hello)
            self.end_session(session)

    async def read_hello(self, reader: asyncio.StreamReader, peer_ip: str, peer_port: int):
        """The first frame: a valid hello returns it; anything else is recorded and refused."""
        frames = wire.FrameReader()
        while True:
            header = frames.pending_header()
            if header is not None and header != (wire.FRAME_HELLO, wire.HELLO_PAYLOAD_BYTES):
                self.recorder.write("hello", peer=peer_ip, accepted=False, frame_type=header[0],
                                    payload_len=header[1])
                log(f"refused a first frame of type {header[0]} length {header[1]}")
                return None
            frame = frames.next_frame()
            if frame is not None:
                break
            data = await reader.read(TCP_READ_BYTES)
            if not data:
                self.recorder.write("hello_missing", peer=peer_ip)
                return None
            frames.feed(data)
        hello = wire.decode_hello(frame[1])
        if hello is None:
            self.recorder.write("hello", peer=peer_ip, accepted=False, frame_type=frame[0],
                                payload_len=len(frame[1]), lengths_valid=False)
            return None
        phrase_ok = hmac.compare_digest(hello.access_phrase, self.config.access_phrase)
        name_ok = hello.player_name == self.config.player_name
        accepted = hello.version == wire.PROTOCOL_VERSION and phrase_ok and name_ok
        self.recorder.write("hello", peer=peer_ip, peer_port=peer_port, accepted=accepted,
                            frame_type=frame[0],
                            payload_len=len(frame[1]), version=hello.version,
                            player_name=hello.player_name.decode("utf-8", "backslashreplace"),
                            player_name_len=len(hello.player_name),
                            access_phrase_len=len(hello.access_phrase),
                            phrase_matched=phrase_ok, name_matched=name_ok)
        log(f"hello version={hello.version} name_matched={name_ok} phrase_matched={phrase_ok}"
            f" -> {'accepted' if accepted else 'refused'}")
        return hello if accepted else None

    def open_session(self, hello: wire.Hello, peer_ip: str, writer) -> PlayerSession:
        token = 0
        while token == 0 or token in self.sessions:
            token = secrets.randbits(64)
        entity_id = next(self.entity_ids)
        session = PlayerSession(token=token, entity_id=entity_id,
                                appearance=(entity_id * 5 + 3) % APPEARANCE_COLOURS,
                                peer_ip=peer_ip, writer=writer,
                                player=motion.PlayerState(*self.config.spawn_position,
                                                          yaw=demo_world.SPAWN_YAW))
        self.sessions[token] = session
        return session

    def end_session(self, session: PlayerSession) -> None:
        session.tcp_open = False
        self.sessions.pop(session.token, None)
        session.writer.close()

    async def close_stream(self, session: PlayerSession, reason: str) -> None:
        """Closes the stream on purpose; the UDP side of the session goes on."""
        self.recorder.write("tcp_closed", by="server", reason=reason, entity_id=session.entity_id)
        session.tcp_open = False
        try:
            await session.writer.drain()
        except ConnectionError:
            pass
        session.writer.close()

    def send_frame(self, session: PlayerSession, frame_type: int, payload: bytes) -> None:
        if session.tcp_open and not session.writer.is_closing():
            session.writer.write(wire.encode_frame(frame_type, payload))

    def content_url(self, local_ip: str) -> bytes:
        host = self.config.content_host or local_ip
        return f"http://{host}:{self.config.http_port}/".encode("ascii")

    def send_welcome(self, session: PlayerSession, local_ip: str) -> None:
        x, y, z = self.config.spawn_position
        url = self.content_url(local_ip)
        welcome = wire.Welcome(session.token, self.udp_port, session.last_applied_seq,
                               session.entity_id, (x, y, z),
                               demo_world.yaw_quaternion(demo_world.SPAWN_YAW), url,
                               demo_world.AVATAR_PREFAB_ID, self.avatar_prefab_hash,
                               session.appearance)
        self.send_frame(session, wire.FRAME_WELCOME, wire.encode_welcome(welcome))
        self.recorder.write("welcome_sent", entity_id=session.entity_id, udp_port=self.udp_port,
                            content_url=url.decode("ascii"), appearance=session.appearance)

    def update_horizon(self, session: PlayerSession) -> None:
        """Loads the world's chunks in the player's 3 x 3 neighbourhood and unloads the rest."""
        if not session.tcp_open:
            return
        p = session.player
        centre = motion.chunk_of_position(p.x, p.y, p.z)
        hood = set(motion.neighbourhood(centre))
        wanted = {c for c in self.chunk_digests if c in hood}
        # The player's own chunk first: the client's bootstrap ends with the first chunk loaded.
        loads = sorted(wanted - session.loaded_chunks,
                       key=lambda c: (c != centre, c))
        unloads = sorted(session.loaded_chunks - wanted)
        if not loads and not unloads:
            return
        payload = wire.encode_horizon([(c, self.chunk_digests[c]) for c in loads], unloads)
        self.send_frame(session, wire.FRAME_HORIZON, payload)
        session.loaded_chunks = wanted
        self.recorder.write("horizon_sent", entity_id=session.entity_id,
                            loads=[list(c) for c in loads], unloads=[list(c) for c in unloads])

    def send_known_appearances(self, session: PlayerSession) -> None:
        for walker in self.walkers:
            self.send_frame(session, wire.FRAME_APPEARANCE,
                            wire.encode_appearance(walker.entity_id, walker.appearance))
        for other in self.sessions.values():
            if other is not session:
                self.send_frame(session, wire.FRAME_APPEARANCE,
                                wire.encode_appearance(other.entity_id, other.appearance))

    def announce_player(self, session: PlayerSession) -> None:
        for other in self.sessions.values():
            if other is not session:
                self.send_frame(other, wire.FRAME_APPEARANCE,
                                wire.encode_appearance(session.entity_id, session.appearance))

    def change_an_appearance(self) -> None:
        walker = self.walkers[self.appearance_turn % len(self.walkers)]
        self.appearance_turn += 1
        walker.appearance = (walker.appearance + 5) % APPEARANCE_COLOURS
        for session in self.sessions.values():
            if faults.SILENT not in self.config.faults:
                self.send_frame(session, wire.FRAME_APPEARANCE,
                                wire.encode_appearance(walker.entity_id, walker.appearance))

    async def on_first_input(self, session: PlayerSession) -> None:
        """The client plays (it has loaded a chunk): the faults that hit a playing client."""
        if faults.UNKNOWN_FRAME in self.config.faults:
            self.send_frame(session, faults.UNKNOWN_FRAME_TYPE, b"\x00\x00")
        if faults.BAD_HORIZON in self.config.faults:
            # Two loads announced, room for one.
            self.send_frame(session, wire.FRAME_HORIZON,
                            wire.encode_horizon([((0, 0, 0), self.chunk_digests[(0, 0, 0)])] * 2,
                                                [])[:4 + wire.HORIZON_LOAD_ENTRY_BYTES])
        if faults.CLOSE_AFTER_CHUNK in self.config.faults:
            await self.close_stream(session, "close-after-chunk")

    # --- UDP ---------------------------------------------------------------------------

    def record_drop(self, reason: str, length: int, addr) -> None:
        if self.dropped_recorded < MAX_RECORDED_DROPS:
            self.dropped_recorded += 1
            self.recorder.write("udp_dropped", reason=reason, length=length, sender=addr[0])

    def on_datagram(self, data: bytes, addr) -> None:
        token, samples = wire.decode_input_datagram(data)
        if token is None:
            self.record_drop(samples, len(data), addr)
            return
        session = self.sessions.get(token)
        if session is None:
            self.record_drop("token", len(data), addr)
            return
        if addr[0] != session.peer_ip:
            self.record_drop("sender", len(data), addr)
            return
        session.udp_addr = addr
        applied = []
        for sample in sorted(samples, key=lambda s: (s.sequence - session.last_applied_seq)
                             & 0xFFFFFFFF):
            if motion.sequence_newer(sample.sequence, session.last_applied_seq):
                motion.apply_sample(session.player, sample)
                session.last_applied_seq = sample.sequence
                applied.append(sample.sequence)
        self.recorder.write("input", entity_id=session.entity_id, length=len(data),
                            token_matched=True, applied=applied,
                            samples=[{"sequence": s.sequence, "buttons": s.buttons,
                                      "orientation": list(s.orientation)} for s in samples])
        if not session.playing:
            session.playing = True
            asyncio.get_running_loop().create_task(self.on_first_input(session))

    # --- snapshots ---------------------------------------------------------------------

    async def tick_loop(self) -> None:
        period = 1.0 / SNAPSHOT_HZ
        while True:
            await asyncio.sleep(period)
            now = time.monotonic()
            if now >= self.next_appearance_change:
                self.next_appearance_change = now + APPEARANCE_CHANGE_S
                self.change_an_appearance()
            for session in list(self.sessions.values()):
                if session.udp_addr is None:
                    continue
                self.update_horizon(session)
                self.send_snapshot(session, now)

    def visible_entities(self, session: PlayerSession, hood, now: float):
        """(entity id, mesh id, pose) of the nearest other entities in the neighbourhood."""
        t = now - self.started_at
        candidates = []
        for walker in self.walkers:
            position, yaw, pitch = walker.pose_at(t)
            candidates.append((walker.entity_id, walker.mesh_id, position, yaw, pitch))
        for other in self.sessions.values():
            if other is not session and other.playing:
                p = other.player
                candidates.append((other.entity_id, demo_world.MESH_AVATAR, (p.x, p.y, p.z),
                                   p.yaw, p.pitch))
        me = session.player
        candidates.sort(key=lambda c: math.dist(c[2], (me.x, me.y, me.z)))
        visible = []
        for entity_id, mesh_id, position, yaw, pitch in candidates:
            pose = motion.entity_pose(position, yaw, pitch, hood)
            if pose is not None and len(visible) < demo_world.MAX_VISIBLE_ENTITIES:
                visible.append((entity_id, mesh_id, pose))
        return visible

    def assign_slot(self, session: PlayerSession, entity_id: int) -> Optional[int]:
        if entity_id in session.slot_of:
            return session.slot_of[entity_id]
        used = set(session.slot_of.values()) | set(session.despawning) | {LOCAL_PLAYER_SLOT}
        for slot in range(ENTITY_SLOTS):
            if slot not in used:
                session.slot_of[entity_id] = slot
                session.despawning.pop(slot, None)
                return slot
        return None

    def build_snapshot_records(self, session: PlayerSession, now: float):
        p = session.player
        centre = motion.chunk_of_position(p.x, p.y, p.z)
        if not motion.chunk_fits(centre):
            return 0, []
        hood = motion.neighbourhood(centre)
        mask, records = 0, []
        own = motion.entity_pose((p.x, p.y, p.z), p.yaw, p.pitch, hood)
        if own is not None:
            mask |= 1 << LOCAL_PLAYER_SLOT
            records.append(wire.encode_full_record(LOCAL_PLAYER_SLOT, session.entity_id,
                                                   demo_world.MESH_AVATAR,
                                                   wire.SERVER_STATE_ALIVE, own))
        visible = self.visible_entities(session, hood, now)
        present = set()
        for entity_id, mesh_id, pose in visible:
            slot = self.assign_slot(session, entity_id)
            if slot is None:
                continue
            present.add(entity_id)
            mask |= 1 << slot
            if now - session.full_sent_at.get(slot, -math.inf) >= FULL_RECORD_REFRESH_S:
                session.full_sent_at[slot] = now
                records.append(wire.encode_full_record(slot, entity_id, mesh_id,
                                                       wire.SERVER_STATE_ALIVE, pose))
            else:
                records.append(wire.encode_partial_record(slot, pose, with_chunk_index=True))
        for entity_id in [e for e in session.slot_of if e not in present]:
            slot = session.slot_of.pop(entity_id)
            session.full_sent_at.pop(slot, None)
            session.despawning[slot] = DESPAWN_REPEATS
        for slot in list(session.despawning):
            records.append(wire.encode_partial_record(slot, server_state=wire.SERVER_STATE_DESPAWN))
            session.despawning[slot] -= 1
            if session.despawning[slot] <= 0:
                del session.despawning[slot]
        return mask, records

    def send_snapshot(self, session: PlayerSession, now: float) -> None:
        mask, records = self.build_snapshot_records(session, now)
        token = session.token
        if faults.FOREIGN_TOKEN in self.config.faults:
            token ^= 0x5A5A5A5A5A5A5A5A
        datagram = wire.encode_snapshot(token, session.last_applied_seq, mask, records)
        if faults.MALFORMED_SNAPSHOT in self.config.faults:
            datagram = malformed_variant(datagram, session.malformed_turn)
            session.malformed_turn += 1
        if self.foreign_socket is not None:
            try:
                self.foreign_socket.sendto(datagram, session.udp_addr)
            except OSError:
                pass
        else:
            self.udp_transport.sendto(datagram, session.udp_addr)


MALFORMED_KINDS = ["short", "magic", "type", "count", "trailing", "cut-record"]


def malformed_variant(good: bytes, turn: int) -> bytes:
    """A snapshot spoiled in one of several ways, chosen by turn."""
    kind = MALFORMED_KINDS[turn % len(MALFORMED_KINDS)]
    body_start = wire.DATAGRAM_HEADER_BYTES
    if kind == "short":
        return good[:body_start + wire.SNAPSHOT_BODY_HEADER_BYTES - 1]
    if kind == "magic":
        return b"GN" + good[2:]
    if kind == "type":
        return good[:10] + bytes([wire.DATAGRAM_INPUT]) + good[11:]
    if kind == "count":
        count_at = body_start + 8
        return good[:count_at] + bytes([wire.SNAPSHOT_MAX_RECORDS + 1]) + good[count_at + 1:]
    if kind == "trailing":
        return good + b"\0"
    return good[:-1] if good[body_start + 8] > 0 else good + b"\0"


class _UdpProtocol(asyncio.DatagramProtocol):
    def __init__(self, server: GameServer):
        self.server = server

    def datagram_received(self, data, addr):
        self.server.on_datagram(data, addr)

    def error_received(self, exc):
        pass
