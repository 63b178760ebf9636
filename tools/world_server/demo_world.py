"""The demo world: its meshes, materials, prefabs and chunks, and the people who walk in it.

Budget (the client's fixed tables): at most 9 chunks loaded, 16 scene objects and 32 draw items
in all (chunk objects, the avatar and one object per visible entity), 32 materials (one per mesh
part loaded plus up to 16 appearance colours), 8 cached meshes. The world is laid out so that
any 3 x 3 window of chunks stays within `MAX_CHUNK_OBJECTS_IN_VIEW` objects; the game server
shows at most `MAX_VISIBLE_ENTITIES` other entities to a player.
"""

import math
from dataclasses import dataclass
from typing import Dict, List, Tuple

from . import content_formats as cf

SPAWN_POSITION = (32.0, 1.65, 32.0)     # in chunk (0, 0, 0)
SPAWN_YAW = math.pi                     # facing -Z
AVATAR_PREFAB_ID = 3
SCENE_OBJECT_CAPACITY = 16
DRAW_ITEM_CAPACITY = 32
MATERIAL_TABLE_CAPACITY = 32
APPEARANCE_COLOURS = 16
MAX_CHUNK_OBJECTS_IN_VIEW = 9
MAX_VISIBLE_ENTITIES = 5                 # other than the player's own entity
AVATAR_HALF_HEIGHT = 0.825               # the avatar model's origin is its capsule centre

MESH_ROOM, MESH_FRAMED_MIRROR, MESH_AVATAR = 1, 2, 3
MAT_DARK_GREEN, MAT_RED, MAT_BLUE, MAT_GREEN, MAT_YELLOW, MAT_BROWN, MAT_WHITE, MAT_SLATE = \
    range(1, 9)
PREFAB_SPAWN = 1

MATERIAL_COLOURS = {
    MAT_DARK_GREEN: (0.10, 0.35, 0.12, 1.0),
    MAT_RED: (0.85, 0.15, 0.12, 1.0),
    MAT_BLUE: (0.15, 0.30, 0.85, 1.0),
    MAT_GREEN: (0.20, 0.75, 0.25, 1.0),
    MAT_YELLOW: (0.92, 0.80, 0.15, 1.0),
    MAT_BROWN: (0.45, 0.28, 0.12, 1.0),
    MAT_WHITE: (0.95, 0.95, 0.95, 1.0),
    MAT_SLATE: (0.35, 0.38, 0.42, 1.0),
}


# --- geometry ------------------------------------------------------------------------------
# The client's camera space is left-handed and its front faces wind counter-clockwise on
# screen, so seen from outside a face's corners go counter-clockwise; in world coordinates the
# right-hand cross product (b - a) x (c - a) of a visible face points into the solid.

def quad(a, b, c, d):
    """Two triangles of the quad a-b-c-d (corners in order around it)."""
    return [a, b, c, a, c, d]


def box(min_corner, max_corner) -> List[Tuple[float, float, float]]:
    x0, y0, z0 = min_corner
    x1, y1, z1 = max_corner
    faces = [
        ((x0, y1, z0), (x1, y1, z0), (x1, y1, z1), (x0, y1, z1)),  # top, seen from +Y
        ((x0, y0, z0), (x0, y0, z1), (x1, y0, z1), (x1, y0, z0)),  # bottom, seen from -Y
        ((x1, y0, z0), (x1, y0, z1), (x1, y1, z1), (x1, y1, z0)),  # +X side
        ((x0, y0, z0), (x0, y1, z0), (x0, y1, z1), (x0, y0, z1)),  # -X side
        ((x0, y0, z1), (x0, y1, z1), (x1, y1, z1), (x1, y0, z1)),  # +Z side
        ((x0, y0, z0), (x1, y0, z0), (x1, y1, z0), (x0, y1, z0)),  # -Z side
    ]
    triangles = []
    for face in faces:
        triangles += quad(*face)
    return triangles


def ground(half: float) -> List[Tuple[float, float, float]]:
    return quad((-half, 0.0, -half), (half, 0.0, -half), (half, 0.0, half), (-half, 0.0, half))


def with_texcoords(points) -> List[Tuple[float, float, float, float, float]]:
    return [(x, y, z, x * 0.25, z * 0.25) for x, y, z in points]


def mesh_from_parts(parts) -> bytes:
    """parts: (material id, triangle-list points); each part follows the previous one."""
    vertices, records = [], []
    for material_id, points in parts:
        records.append((len(vertices), len(points), material_id))
        vertices += with_texcoords(points)
    return cf.encode_mesh(vertices, records)


def room_mesh() -> bytes:
    """The ground of one chunk (centred on the origin) with a few boxes on it."""
    return mesh_from_parts([
        (MAT_DARK_GREEN, ground(32.0)),
        (MAT_RED, box((-13.5, 0.0, 8.5), (-10.5, 2.0, 11.5)) + box((13.0, 0.0, -10.0), (15.0, 4.0, -8.0))),
        (MAT_YELLOW, box((6.0, 0.0, 12.0), (10.0, 1.0, 16.0)) + box((-6.5, 0.0, -14.5), (-5.5, 6.0, -13.5))),
    ])


def framed_mirror_mesh() -> bytes:
    """A wooden frame standing on the ground around a pale pane, facing +Z."""
    frame = (box((-1.3, 0.0, -0.1), (-1.1, 3.0, 0.1)) + box((1.1, 0.0, -0.1), (1.3, 3.0, 0.1))
             + box((-1.3, 2.8, -0.1), (1.3, 3.0, 0.1)) + box((-1.3, 0.2, -0.1), (1.3, 0.4, 0.1)))
    pane = box((-1.1, 0.4, -0.03), (1.1, 2.8, 0.03))
    return mesh_from_parts([(MAT_BROWN, frame), (MAT_WHITE, pane)])


def avatar_mesh() -> bytes:
    """A figure centred on its capsule centre, 1.65 tall, with a nose towards +Z."""
    h = AVATAR_HALF_HEIGHT
    figure = (box((-0.35, -h, -0.25), (0.35, h - 0.4, 0.25))
              + box((-0.2, h - 0.4, -0.2), (0.2, h, 0.2))
              + box((-0.05, h - 0.25, 0.2), (0.05, h - 0.15, 0.32)))
    return mesh_from_parts([(MAT_BLUE, figure)])


# --- world ---------------------------------------------------------------------------------

IDENTITY = (0.0, 0.0, 0.0, 1.0)


def yaw_quaternion(yaw: float):
    return (0.0, math.sin(yaw * 0.5), 0.0, math.cos(yaw * 0.5))


@dataclass
class DemoContent:
    bodies: Dict[str, bytes]                      # URL path -> body served with status 200
    chunk_digests: Dict[Tuple[int, int, int], int]  # chunk id -> digest for the horizon frame
    avatar_prefab_hash: int
    index_body: bytes


def chunk_path(chunk) -> str:
    return "/chunk/" + "_".join(str(c) for c in chunk)


def build_chunks(spawn_hash: int, avatar_hash: int) -> Dict[Tuple[int, int, int], bytes]:
    palette = [(PREFAB_SPAWN, spawn_hash), (AVATAR_PREFAB_ID, avatar_hash)]
    statue_y_mm = round(AVATAR_HALF_HEIGHT * 1000)

    def statue_chunk(yaw_cdeg: int, x_mm: int, z_mm: int) -> bytes:
        return cf.encode_chunk(palette[1:], [(0, 0, yaw_cdeg, x_mm, statue_y_mm, z_mm)])

    return {
        # The spawn chunk: the room with its mirror, and a statue near the spawn point.
        (0, 0, 0): cf.encode_chunk(palette, [(0, 0, 0, 32000, 0, 32000),
                                             (1, 0, 4500, 36000, statue_y_mm, 26000)]),
        (1, 0, 0): cf.encode_chunk(palette[:1], [(0, 0, 9000, 32000, 0, 32000)]),
        # The row behind the spawn point (+Z): a room between two chunks of statues only, which
        # need no room or mirror mesh. Walking forward (-Z) out of the spawn chunk unloads the
        # whole row and loads the row at z = -2.
        (-1, 0, 1): statue_chunk(-9000, 50000, 20000),
        (0, 0, 1): cf.encode_chunk(palette[:1], [(0, 0, 18000, 32000, 0, 32000)]),
        (1, 0, 1): statue_chunk(13500, 44000, 40000),
        (-1, 0, -2): statue_chunk(9000, 40000, 32000),
        (0, 0, -2): statue_chunk(0, 32000, 40000),
        (1, 0, -2): statue_chunk(-9000, 24000, 32000),
        # Far to the east, streamed in when the player walks there.
        (3, 0, 0): cf.encode_chunk(palette[:1], [(0, 0, -9000, 32000, 0, 32000)]),
    }


def build_demo_content() -> DemoContent:
    meshes = {MESH_ROOM: room_mesh(), MESH_FRAMED_MIRROR: framed_mirror_mesh(),
              MESH_AVATAR: avatar_mesh()}
    mesh_hash = {mid: cf.body_hash(body, cf.MESH_HEADER_BYTES) for mid, body in meshes.items()}
    materials = {mid: cf.encode_material(rgba) for mid, rgba in MATERIAL_COLOURS.items()}
    spawn = cf.encode_prefab([
        (cf.KIND_MESH, MESH_ROOM, mesh_hash[MESH_ROOM], (0.0, 0.0, 0.0), IDENTITY),
        (cf.KIND_MESH, MESH_FRAMED_MIRROR, mesh_hash[MESH_FRAMED_MIRROR], (0.0, 0.0, -10.0),
         yaw_quaternion(math.radians(20.0))),
    ])
    avatar = cf.encode_prefab([
        (cf.KIND_MESH, MESH_AVATAR, mesh_hash[MESH_AVATAR], (0.0, 0.0, 0.0), IDENTITY),
    ])
    spawn_hash = cf.body_hash(spawn, cf.PREFAB_HEADER_BYTES)
    avatar_hash = cf.body_hash(avatar, cf.PREFAB_HEADER_BYTES)
    chunks = build_chunks(spawn_hash, avatar_hash)

    bodies = {}
    for mid, body in meshes.items():
        bodies["/mesh/" + cf.MESH_NAMES[mid]] = body
    for mid, body in materials.items():
        bodies["/material/" + cf.MATERIAL_NAMES[mid]] = body
    bodies["/prefab/" + cf.PREFAB_NAMES[PREFAB_SPAWN]] = spawn
    bodies["/prefab/" + cf.PREFAB_NAMES[AVATAR_PREFAB_ID]] = avatar
    for chunk, body in chunks.items():
        bodies[chunk_path(chunk)] = body

    index_entries = [(cf.KIND_MESH, mid, mesh_hash[mid]) for mid in sorted(meshes)]
    index_entries += [(cf.KIND_MATERIAL, mid, cf.body_hash(body, cf.MATERIAL_HEADER_BYTES))
                      for mid, body in sorted(materials.items())]
    return DemoContent(bodies=bodies,
                       chunk_digests={c: cf.chunk_declared_digest(b) for c, b in chunks.items()},
                       avatar_prefab_hash=avatar_hash,
                       index_body=cf.encode_content_index(index_entries))


# --- people --------------------------------------------------------------------------------

@dataclass
class Walker:
    """An entity that walks a loop: a circle, or back and forth along x when `line` is set."""
    entity_id: int
    mesh_id: int           # 0 shows the client's default entity mesh (the avatar)
    appearance: int
    centre: Tuple[float, float]
    radius: float
    period_s: float
    line: bool = False

    def pose_at(self, t: float):
        """(position, yaw, pitch) at time t; the yaw follows the direction of travel."""
        phase = 2.0 * math.pi * t / self.period_s
        cx, cz = self.centre
        if self.line:
            x, z = cx + self.radius * math.sin(phase), cz
            dx, dz = math.cos(phase), 0.0
        else:
            x, z = cx + self.radius * math.cos(phase), cz + self.radius * math.sin(phase)
            dx, dz = -math.sin(phase), math.cos(phase)
        return (x, 1.65, z), math.atan2(dx, dz), 0.0


WALKERS = [
    Walker(101, MESH_AVATAR, 2, (22.0, 20.0), 6.0, 14.0),
    Walker(102, 0, 5, (44.0, 14.0), 4.0, 10.0),
    Walker(103, MESH_AVATAR, 9, (90.0, 30.0), 18.0, 16.0, line=True),
    Walker(104, MESH_AVATAR, 12, (40.0, 84.0), 7.0, 18.0),
]
