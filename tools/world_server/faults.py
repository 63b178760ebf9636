"""Fault scenarios: each one thing a real server or network can do to the client."""

from . import content_formats as cf
from . import demo_world

BAD_INDEX_SIGNATURE = "bad-index-signature"   # the index signature does not verify
BAD_CHUNK_DIGEST = "bad-chunk-digest"         # chunk (1,0,0) differs from its horizon digest
BAD_MESH_DIGEST = "bad-mesh-digest"           # mesh "framed_mirror" differs from its digests
MISSING_CHUNK = "missing-chunk"               # chunk (1,0,0) answers 404
OVERSIZED_CHUNK = "oversized-chunk"           # chunk (1,0,0) is longer than the client's buffer
UNKNOWN_FRAME = "unknown-frame"               # a TCP frame of type 9 once the client plays
BAD_HORIZON = "bad-horizon"                   # a horizon frame shorter than its counts need
CLOSE_BEFORE_CHUNK = "close-before-chunk"     # the stream closes right after the welcome
CLOSE_AFTER_CHUNK = "close-after-chunk"       # the stream closes once the client plays
MALFORMED_SNAPSHOT = "malformed-snapshot"     # every snapshot is malformed, in turn each way
FOREIGN_TOKEN = "foreign-token"               # snapshots carry another session token
FOREIGN_PORT = "foreign-port"                 # snapshots come from another UDP port
SILENT = "silent"                             # the hello is accepted and nothing is sent

ALL = [BAD_INDEX_SIGNATURE, BAD_CHUNK_DIGEST, BAD_MESH_DIGEST, MISSING_CHUNK, OVERSIZED_CHUNK,
       UNKNOWN_FRAME, BAD_HORIZON, CLOSE_BEFORE_CHUNK, CLOSE_AFTER_CHUNK, MALFORMED_SNAPSHOT,
       FOREIGN_TOKEN, FOREIGN_PORT, SILENT]

FAULTY_CHUNK = (1, 0, 0)
FAULTY_MESH_PATH = "/mesh/" + cf.MESH_NAMES[demo_world.MESH_FRAMED_MIRROR]
OVERSIZED_CHUNK_BYTES = cf.MAX_CHUNK_BODY_BYTES + 904
UNKNOWN_FRAME_TYPE = 9


def flip_byte(body: bytes, offset: int) -> bytes:
    changed = bytearray(body)
    changed[offset] ^= 0x01
    return bytes(changed)


def apply_content_faults(bodies: dict, signature: bytes, faults) -> tuple:
    """The bodies and index signature to serve under the given faults."""
    bodies = dict(bodies)
    chunk_path = demo_world.chunk_path(FAULTY_CHUNK)
    if BAD_INDEX_SIGNATURE in faults:
        signature = flip_byte(signature, 0)
    if BAD_CHUNK_DIGEST in faults:
        # A byte of the first instance's x offset: the header and horizon digests stay the old ones.
        offset = cf.CHUNK_HEADER_BYTES + cf.PALETTE_ENTRY_BYTES + 7
        bodies[chunk_path] = flip_byte(bodies[chunk_path], offset)
    if BAD_MESH_DIGEST in faults:
        bodies[FAULTY_MESH_PATH] = flip_byte(bodies[FAULTY_MESH_PATH], cf.MESH_HEADER_BYTES)
    if MISSING_CHUNK in faults:
        del bodies[chunk_path]
    if OVERSIZED_CHUNK in faults:
        # Its declared body and digest are right; only its length is too much for the client.
        bodies[chunk_path] = bodies[chunk_path].ljust(OVERSIZED_CHUNK_BYTES, b"\0")
    return bodies, signature
