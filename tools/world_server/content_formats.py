"""Encoders for the content bodies the content server hands out.

All content formats and the content index are little-endian. Every body header carries the
32-bit FNV-1a digest of its declared body (the records its counts declare); digests that come
from outside a body (index entries, prefab parts, palette entries, the welcome) are taken over
every byte after the header instead (`body_hash`).
"""

import struct

FNV_OFFSET_BASIS = 0x811C9DC5
FNV_PRIME = 0x01000193

# Asset kinds, as a content index entry or a prefab part names them.
KIND_MESH = 0
KIND_MATERIAL = 1
KIND_OTHER = 2

# The client's fixed buffers and tables: a body or count beyond these fails on its side.
MAX_MATERIAL_BODY_BYTES = 4096
MAX_MESH_BODY_BYTES = 262144
MAX_PREFAB_BODY_BYTES = 16384
MAX_CHUNK_BODY_BYTES = 4096
MAX_INDEX_BODY_BYTES = 960  # the signature verifier's message limit
MAX_INDEX_ENTRIES = 1024
MAX_MESH_VERTICES = 4096
MAX_MESH_PARTS = 32
MAX_PREFAB_PARTS = 32
MAX_CHUNK_PALETTE = 16
MAX_CHUNK_INSTANCES = 64

MATERIAL_HEADER_BYTES = 20
MESH_HEADER_BYTES = 26
PREFAB_HEADER_BYTES = 22
CHUNK_HEADER_BYTES = 22
INDEX_HEADER_BYTES = 10

MESH_VERTEX_BYTES = 20
MESH_PART_BYTES = 10
PREFAB_PART_BYTES = 35
PALETTE_ENTRY_BYTES = 6
CHUNK_INSTANCE_BYTES = 21
INDEX_ENTRY_BYTES = 7

MATERIAL_MAGIC = b"GAME_MATL".ljust(12, b"\0")
MESH_MAGIC = b"GAME_MESH".ljust(12, b"\0")
PREFAB_MAGIC = b"GAME_PREFAB".ljust(12, b"\0")
CHUNK_MAGIC = b"GAME_CHUNK".ljust(12, b"\0")
INDEX_MAGIC = b"GIDX"

MATERIAL_VERSION = 1
MESH_VERSION = 1
PREFAB_VERSION = 1
CHUNK_VERSION = 2
INDEX_VERSION = 1

# Names that make up the request paths; an id missing here has no path of its own.
MESH_NAMES = {1: "room", 2: "framed_mirror", 3: "avatar"}
MATERIAL_NAMES = {1: "dark_green", 2: "red", 3: "blue", 4: "green", 5: "yellow", 6: "brown",
                  7: "white", 8: "slate"}
PREFAB_NAMES = {1: "spawn", 3: "avatar"}


def fnv1a32(data: bytes) -> int:
    digest = FNV_OFFSET_BASIS
    for byte in data:
        digest = ((digest ^ byte) * FNV_PRIME) & 0xFFFFFFFF
    return digest


def body_hash(body: bytes, header_len: int) -> int:
    """Whole-body digest: every byte after the header, trailing bytes included; 0 for none."""
    if len(body) <= header_len:
        return 0
    return fnv1a32(body[header_len:])


def encode_material(rgba) -> bytes:
    declared = struct.pack("<4f", *rgba)
    body = MATERIAL_MAGIC + struct.pack("<HHI", MATERIAL_VERSION, 0, fnv1a32(declared)) + declared
    assert len(body) == 36
    return body


def encode_mesh(vertices, parts) -> bytes:
    """vertices: (x, y, z, u, v) tuples; parts: (first_vertex, vertex_count, material_id)."""
    if len(vertices) > MAX_MESH_VERTICES:
        raise ValueError(f"mesh has {len(vertices)} vertices, limit {MAX_MESH_VERTICES}")
    if len(parts) > MAX_MESH_PARTS:
        raise ValueError(f"mesh has {len(parts)} parts, limit {MAX_MESH_PARTS}")
    for first, count, _material in parts:
        if first > len(vertices) or count > len(vertices) - first:
            raise ValueError("mesh part outside the mesh's vertices")
    declared = b"".join(struct.pack("<5f", *v) for v in vertices)
    declared += b"".join(struct.pack("<IIH", *p) for p in parts)
    header = MESH_MAGIC + struct.pack("<HHIHI", MESH_VERSION, 0, len(vertices), len(parts),
                                      fnv1a32(declared))
    body = header + declared
    if len(body) > MAX_MESH_BODY_BYTES:
        raise ValueError("mesh body larger than the client's buffer")
    return body


def encode_prefab(parts) -> bytes:
    """parts: (kind, asset_id, asset_hash, (x, y, z), (qx, qy, qz, qw))."""
    if len(parts) > MAX_PREFAB_PARTS:
        raise ValueError(f"prefab has {len(parts)} parts, limit {MAX_PREFAB_PARTS}")
    declared = b""
    for kind, asset_id, asset_hash, position, rotation in parts:
        if kind > KIND_OTHER:
            raise ValueError("prefab part kind above 2")
        declared += struct.pack("<BHI3f4f", kind, asset_id, asset_hash, *position, *rotation)
    header = PREFAB_MAGIC + struct.pack("<HHHI", PREFAB_VERSION, 0, len(parts), fnv1a32(declared))
    body = header + declared
    if len(body) > MAX_PREFAB_BODY_BYTES:
        raise ValueError("prefab body larger than the client's buffer")
    return body


def encode_chunk(palette, instances) -> bytes:
    """palette: (prefab_id, prefab_hash); instances: (palette_index, pitch_cdeg, yaw_cdeg,
    x_mm, y_mm, z_mm)."""
    if len(palette) > MAX_CHUNK_PALETTE:
        raise ValueError(f"chunk palette has {len(palette)} entries, limit {MAX_CHUNK_PALETTE}")
    if len(instances) > MAX_CHUNK_INSTANCES:
        raise ValueError(f"chunk has {len(instances)} instances, limit {MAX_CHUNK_INSTANCES}")
    declared = b"".join(struct.pack("<HI", prefab_id, prefab_hash)
                        for prefab_id, prefab_hash in palette)
    for palette_index, pitch_cdeg, yaw_cdeg, x_mm, y_mm, z_mm in instances:
        if palette_index >= len(palette):
            raise ValueError("chunk instance names a palette entry that does not exist")
        declared += struct.pack("<BhhhiiiH", palette_index, pitch_cdeg, yaw_cdeg, 0,
                                x_mm, y_mm, z_mm, 0)
    header = CHUNK_MAGIC + struct.pack("<HIHBB", CHUNK_VERSION, fnv1a32(declared),
                                       len(instances), len(palette), 0)
    body = header + declared
    if len(body) > MAX_CHUNK_BODY_BYTES:
        raise ValueError("chunk body larger than the client's buffer")
    return body


def chunk_declared_digest(body: bytes) -> int:
    """The digest a horizon frame gives for a chunk: FNV-1a of exactly its declared body."""
    instance_count, palette_count = struct.unpack_from("<HB", body, 18)
    size = palette_count * PALETTE_ENTRY_BYTES + instance_count * CHUNK_INSTANCE_BYTES
    return fnv1a32(body[CHUNK_HEADER_BYTES:CHUNK_HEADER_BYTES + size])


def encode_content_index(entries) -> bytes:
    """entries: (kind, asset_id, asset_hash), in index order."""
    if len(entries) > MAX_INDEX_ENTRIES:
        raise ValueError("content index has too many entries")
    body = INDEX_MAGIC + struct.pack("<HI", INDEX_VERSION, len(entries))
    body += b"".join(struct.pack("<BHI", kind, asset_id, asset_hash)
                     for kind, asset_id, asset_hash in entries)
    if len(body) > MAX_INDEX_BODY_BYTES:
        raise ValueError("content index body longer than the client can verify")
    return body
