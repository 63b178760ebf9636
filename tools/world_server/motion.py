"""Player movement and the placement arithmetic shared with the client.

The server moves a player by the same rules the client predicts with, one input sample per
1/60 s step, so that its acknowledged positions agree with the client's own.
"""

import math
from dataclasses import dataclass
from typing import List, Tuple

from . import wire

WALK_SPEED = 6.0          # units per second
JUMP_SPEED = 8.0          # units per second, upwards
GRAVITY = 24.0            # units per second squared
FLOOR_EYE_HEIGHT = 1.65   # the lowest eye height
SAMPLE_STEP_S = 1.0 / 60.0
CHUNK_EDGE = 64.0
NEIGHBOURHOOD_SIZE = 9
INT16_MIN, INT16_MAX = -32768, 32767
INT32_MIN, INT32_MAX = -2**31, 2**31 - 1


@dataclass
class PlayerState:
    x: float
    y: float
    z: float
    yaw: float = math.pi
    pitch: float = 0.0
    vertical_velocity: float = 0.0


def quat_normalize(q):
    """The unit quaternion; the identity for a zero one, and for one with an infinite or NaN
    component, which a datagram can carry and which would otherwise spread into the position."""
    s = sum(c * c for c in q)
    if not (s > 0.0 and math.isfinite(s)):
        return (0.0, 0.0, 0.0, 1.0)
    k = 1.0 / math.sqrt(s)
    return tuple(c * k for c in q)


def yaw_from_quaternion(q) -> float:
    x, y, z, w = quat_normalize(q)
    return math.atan2(2.0 * (w * y + z * x), 1.0 - 2.0 * (x * x + y * y))


def pitch_from_quaternion(q) -> float:
    x, y, z, w = quat_normalize(q)
    return math.asin(max(-1.0, min(1.0, 2.0 * (w * x - y * z))))


def yaw_pitch_quat(yaw: float, pitch: float):
    """A yaw about +Y followed by a pitch about the yawed +X axis (x, y, z, w)."""
    hy, hp = yaw * 0.5, pitch * 0.5
    qy = (0.0, math.sin(hy), 0.0, math.cos(hy))
    right = (math.cos(yaw), 0.0, -math.sin(yaw))
    qp = (right[0] * math.sin(hp), 0.0, right[2] * math.sin(hp), math.cos(hp))
    return quat_normalize(quat_mul(qp, qy))


def quat_mul(a, b):
    ax, ay, az, aw = a
    bx, by, bz, bw = b
    return (aw * bx + ax * bw + ay * bz - az * by,
            aw * by - ax * bz + ay * bw + az * bx,
            aw * bz + ax * by - ay * bx + az * bw,
            aw * bw - ax * bx - ay * by - az * bz)


def simulate_step(player: PlayerState, buttons: int, yaw: float, dt: float) -> None:
    """One movement step: walking along the yaw, jumping, gravity and the flat floor."""
    fwd = (1.0 if buttons & wire.BUTTON_W else 0.0) - (1.0 if buttons & wire.BUTTON_S else 0.0)
    side = (1.0 if buttons & wire.BUTTON_D else 0.0) - (1.0 if buttons & wire.BUTTON_A else 0.0)
    len2 = side * side + fwd * fwd
    if len2 != 0.0:
        k = 1.0 / math.sqrt(len2)
        side, fwd = side * k, fwd * k
        s = WALK_SPEED * dt
        forward = (math.sin(yaw), math.cos(yaw))
        right = (math.cos(yaw), -math.sin(yaw))
        player.x += (forward[0] * fwd + right[0] * side) * s
        player.z += (forward[1] * fwd + right[1] * side) * s
    grounded = player.y <= FLOOR_EYE_HEIGHT and player.vertical_velocity <= 0.0
    if buttons & wire.BUTTON_SPACE and grounded:
        player.vertical_velocity = JUMP_SPEED
    player.vertical_velocity -= GRAVITY * dt
    player.y += dt * player.vertical_velocity
    if player.y < FLOOR_EYE_HEIGHT:
        player.y = FLOOR_EYE_HEIGHT
        if player.vertical_velocity < 0.0:
            player.vertical_velocity = 0.0


def apply_sample(player: PlayerState, sample: wire.InputSample) -> None:
    """A sample turns the player to its orientation and moves it for one 1/60 s step."""
    player.yaw = yaw_from_quaternion(sample.orientation)
    player.pitch = pitch_from_quaternion(sample.orientation)
    simulate_step(player, sample.buttons, player.yaw, SAMPLE_STEP_S)


def sequence_newer(candidate: int, reference: int) -> bool:
    """Serial-number order of 32-bit sample numbers, so that numbering survives the wrap."""
    return 0 < ((candidate - reference) & 0xFFFFFFFF) < 0x80000000


def chunk_of_position(x: float, y: float, z: float) -> wire.ChunkId:
    return (math.floor(x / CHUNK_EDGE), math.floor(y / CHUNK_EDGE), math.floor(z / CHUNK_EDGE))


def chunk_fits(chunk: wire.ChunkId) -> bool:
    return all(INT16_MIN <= c <= INT16_MAX for c in chunk)


def neighbourhood(centre: wire.ChunkId) -> List[wire.ChunkId]:
    """The client's 3 x 3 neighbourhood: dz outer, dx inner, the centre at index 4."""
    cx, cy, cz = centre
    return [(cx + dx, cy, cz + dz) for dz in (-1, 0, 1) for dx in (-1, 0, 1)]


def radians_to_cdeg(angle: float) -> int:
    """Signed 16-bit hundredths of a degree, the angle wrapped into (-180, 180]."""
    degrees = math.degrees(math.atan2(math.sin(angle), math.cos(angle)))
    return max(INT16_MIN, min(INT16_MAX, round(degrees * 100.0)))


def entity_pose(position: Tuple[float, float, float], yaw: float, pitch: float,
                hood: List[wire.ChunkId]):
    """The pose relative to the neighbourhood chunk holding the position, or None outside it."""
    chunk = chunk_of_position(*position)
    if chunk not in hood:
        return None
    index = hood.index(chunk)
    mm = [round((p - c * CHUNK_EDGE) * 1000.0) for p, c in zip(position, chunk)]
    if not all(INT32_MIN <= v <= INT32_MAX for v in mm):
        return None
    return wire.EntityPose(index, mm[0], mm[1], mm[2], radians_to_cdeg(pitch), radians_to_cdeg(yaw))
