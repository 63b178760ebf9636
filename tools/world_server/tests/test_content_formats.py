"""Content bodies against their byte layouts, the digests, the signature and the demo budget."""

import re
import struct
import unittest
from pathlib import Path

from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PublicKey

from tools.world_server import content_formats as cf
from tools.world_server import demo_world, faults, signing

H = bytes.fromhex
REPO_ROOT = Path(__file__).resolve().parents[3]


class DigestTest(unittest.TestCase):
    def test_fnv1a32_published_vectors(self):
        for data, digest in [(b"", 0x811C9DC5), (b"a", 0xE40C292C), (b"foobar", 0xBF9CF968)]:
            with self.subTest(data=data):
                self.assertEqual(cf.fnv1a32(data), digest)

    def test_body_hash_covers_everything_after_the_header(self):
        self.assertEqual(cf.body_hash(b"x" * 22, 22), 0)
        self.assertEqual(cf.body_hash(b"x" * 21, 22), 0)
        self.assertEqual(cf.body_hash(b"x" * 22 + b"a", 22), 0xE40C292C)


class FormatLayoutTest(unittest.TestCase):
    def test_layouts(self):
        colour = H("0000803f 0000003f 0000803e 0000803f")  # 1.0, 0.5, 0.25, 1.0
        vertex = H("0000803f 00000040 00004040 0000003f 0000803e")  # (1, 2, 3), (0.5, 0.25)
        part = H("00000000 01000000 0700")
        prefab_part = H("00 0300 44332211 00000000 0000803f 00000040"
                        "00000000 00000000 00000000 0000803f")
        palette = H("0100 ddccbbaa")
        instance = H("00 ffff 2823 0000 007d0000 39030000 fbffffff 0000")
        cases = [  # (name, body, header bytes with the digest field as XXXXXXXX, declared body)
            ("material", cf.encode_material((1.0, 0.5, 0.25, 1.0)),
             "47414d455f4d41544c000000 0100 0000 XXXXXXXX", colour),
            ("mesh", cf.encode_mesh([(1.0, 2.0, 3.0, 0.5, 0.25)], [(0, 1, 7)]),
             "47414d455f4d455348000000 0100 0000 01000000 0100 XXXXXXXX", vertex + part),
            ("prefab", cf.encode_prefab([(0, 3, 0x11223344, (0.0, 1.0, 2.0), (0, 0, 0, 1.0))]),
             "47414d455f50524546414200 0100 0000 0100 XXXXXXXX", prefab_part),
            ("chunk", cf.encode_chunk([(1, 0xAABBCCDD)], [(0, -1, 9000, 32000, 825, -5)]),
             "47414d455f4348554e4b0000 0200 XXXXXXXX 0100 01 00", palette + instance),
        ]
        for name, body, header, declared in cases:
            with self.subTest(name):
                digest = struct.pack("<I", cf.fnv1a32(declared)).hex()
                self.assertEqual(body, H(header.replace("XXXXXXXX", digest)) + declared)

    def test_content_index_layout(self):
        body = cf.encode_content_index([(0, 1, 0x01020304), (1, 8, 0xA0B0C0D0)])
        self.assertEqual(body, H("47494458 0100 02000000 00 0100 04030201 01 0800 d0c0b0a0"))
        self.assertEqual(len(cf.encode_content_index([(0, 1, 0)] * 135)), 955)
        with self.assertRaises(ValueError):
            cf.encode_content_index([(0, 1, 0)] * 136)  # 962 bytes: the client cannot verify it

    def test_limits_refused(self):
        cases = [
            ("mesh vertices", lambda: cf.encode_mesh([(0.0,) * 5] * 4097, [])),
            ("mesh parts", lambda: cf.encode_mesh([], [(0, 0, 1)] * 33)),
            ("mesh part outside", lambda: cf.encode_mesh([(0.0,) * 5] * 12, [(10, 5, 1)])),
            ("prefab parts", lambda: cf.encode_prefab([(0, 1, 0, (0, 0, 0), (0, 0, 0, 1))] * 33)),
            ("prefab kind", lambda: cf.encode_prefab([(3, 1, 0, (0, 0, 0), (0, 0, 0, 1))])),
            ("palette", lambda: cf.encode_chunk([(1, 0)] * 17, [])),
            ("instances", lambda: cf.encode_chunk([(1, 0)], [(0, 0, 0, 0, 0, 0)] * 65)),
            ("palette index", lambda: cf.encode_chunk([(1, 0)], [(1, 0, 0, 0, 0, 0)])),
        ]
        for name, encode in cases:
            with self.subTest(name):
                with self.assertRaises(ValueError):
                    encode()
        self.assertEqual(len(cf.encode_mesh([(0.0,) * 5] * 12, [(12, 0, 1)])), 26 + 240 + 10)


class SignatureTest(unittest.TestCase):
    def test_index_signature_verifies_with_the_clients_default_key(self):
        cmake = (REPO_ROOT / "CMakeLists.txt").read_text()
        default_key = re.search(r'set\(GAME_CONTENT_PUBLIC_KEY\s+"([0-9a-f]{64})"', cmake).group(1)
        key = signing.load_signing_key()
        self.assertEqual(signing.public_key_hex(key), default_key)
        index = demo_world.build_demo_content().index_body
        signature = signing.sign(key, index)
        public = Ed25519PublicKey.from_public_bytes(bytes.fromhex(default_key))
        public.verify(signature, index)  # raises when it does not verify
        _, bad = faults.apply_content_faults({}, signature, {faults.BAD_INDEX_SIGNATURE})
        with self.assertRaises(Exception):
            public.verify(bad, index)


class DemoWorldTest(unittest.TestCase):
    def setUp(self):
        self.content = demo_world.build_demo_content()

    def test_digests_chain_from_index_to_chunks(self):
        bodies = self.content.bodies
        index = self.content.index_body
        count = struct.unpack_from("<I", index, 6)[0]
        listed = {}
        for i in range(count):
            kind, asset_id, digest = struct.unpack_from("<BHI", index, 10 + 7 * i)
            listed[(kind, asset_id)] = digest
        for mesh_id, name in cf.MESH_NAMES.items():
            body = bodies["/mesh/" + name]
            self.assertEqual(listed[(cf.KIND_MESH, mesh_id)], cf.body_hash(body, 26))
            self.assertEqual(struct.unpack_from("<I", body, 22)[0], cf.fnv1a32(body[26:]))
        for material_id, name in cf.MATERIAL_NAMES.items():
            self.assertEqual(listed[(cf.KIND_MATERIAL, material_id)],
                             cf.body_hash(bodies["/material/" + name], 20))
        avatar = bodies["/prefab/avatar"]
        self.assertEqual(self.content.avatar_prefab_hash, cf.body_hash(avatar, 22))
        for chunk, digest in self.content.chunk_digests.items():
            body = bodies[demo_world.chunk_path(chunk)]
            self.assertEqual(digest, struct.unpack_from("<I", body, 14)[0])
            self.assertLessEqual(len(body), cf.MAX_CHUNK_BODY_BYTES)
            self.assertIn(chunk, self.content.chunk_digests)

    def test_digests_chain_from_chunks_to_meshes(self):
        """Each digest a client checks, recomputed here from the layouts' offsets: a chunk's
        declared body (horizon and header), its palette's prefabs (whole body), each prefab's
        own header, its mesh parts' meshes (whole body), and each material's header."""
        bodies = self.content.bodies
        for chunk, digest in self.content.chunk_digests.items():
            with self.subTest(chunk=chunk):
                body = bodies[demo_world.chunk_path(chunk)]
                instances, palette_count = struct.unpack_from("<HB", body, 18)
                declared = body[22:22 + 6 * palette_count + 21 * instances]
                self.assertEqual(len(declared), 6 * palette_count + 21 * instances)
                self.assertEqual(digest, cf.fnv1a32(declared))
                for k in range(palette_count):
                    prefab_id, prefab_hash = struct.unpack_from("<HI", body, 22 + 6 * k)
                    prefab = bodies["/prefab/" + cf.PREFAB_NAMES[prefab_id]]
                    self.assertEqual(prefab_hash, cf.fnv1a32(prefab[22:]))
        for name in cf.PREFAB_NAMES.values():
            with self.subTest(prefab=name):
                prefab = bodies["/prefab/" + name]
                part_count, own_hash = struct.unpack_from("<HI", prefab, 16)
                self.assertEqual(own_hash, cf.fnv1a32(prefab[22:22 + 35 * part_count]))
                for j in range(part_count):
                    kind, mesh_id, mesh_hash = struct.unpack_from("<BHI", prefab, 22 + 35 * j)
                    self.assertEqual(kind, cf.KIND_MESH)
                    mesh = bodies["/mesh/" + cf.MESH_NAMES[mesh_id]]
                    self.assertEqual(mesh_hash, cf.fnv1a32(mesh[26:]))
        self.assertEqual(self.content.avatar_prefab_hash, cf.fnv1a32(bodies["/prefab/avatar"][22:]))
        for name in cf.MATERIAL_NAMES.values():
            with self.subTest(material=name):
                material = bodies["/material/" + name]
                self.assertEqual(len(material), 36)
                self.assertEqual(struct.unpack_from("<I", material, 16)[0],
                                 cf.fnv1a32(material[20:36]))

    def objects_of_chunk(self, chunk):
        """(scene objects, draw items) that the client makes for a chunk of the demo world."""
        body = self.content.bodies[demo_world.chunk_path(chunk)]
        instances, palette_count = struct.unpack_from("<HB", body, 18)
        objects = items = 0
        for i in range(instances):
            palette_index = body[22 + 6 * palette_count + 21 * i]
            prefab_id = struct.unpack_from("<H", body, 22 + 6 * palette_index)[0]
            prefab = self.content.bodies["/prefab/" + cf.PREFAB_NAMES[prefab_id]]
            for p in range(struct.unpack_from("<H", prefab, 16)[0]):
                kind, mesh_id = struct.unpack_from("<BH", prefab, 22 + 35 * p)
                if kind == cf.KIND_MESH:
                    mesh = self.content.bodies["/mesh/" + cf.MESH_NAMES[mesh_id]]
                    objects += 1
                    items += struct.unpack_from("<H", mesh, 20)[0]
        return objects, items

    def test_world_fits_the_clients_tables(self):
        chunks = list(self.content.chunk_digests)
        worst_objects = worst_items = 0
        for centre in {(c[0] + dx, c[1], c[2] + dz) for c in chunks for dx in (-1, 0, 1)
                       for dz in (-1, 0, 1)}:
            window = [c for c in chunks if abs(c[0] - centre[0]) <= 1
                      and abs(c[2] - centre[2]) <= 1 and c[1] == centre[1]]
            counts = [self.objects_of_chunk(c) for c in window]
            self.assertLessEqual(len(window), 9)
            worst_objects = max(worst_objects, sum(o for o, _ in counts))
            worst_items = max(worst_items, sum(i for _, i in counts))
        self.assertLessEqual(worst_objects, demo_world.MAX_CHUNK_OBJECTS_IN_VIEW)
        avatar_items = struct.unpack_from("<H", self.content.bodies["/mesh/avatar"], 20)[0]
        people = 1 + demo_world.MAX_VISIBLE_ENTITIES  # the avatar and the visible entities
        self.assertLessEqual(worst_objects + people, demo_world.SCENE_OBJECT_CAPACITY)
        self.assertLessEqual(worst_items + people * avatar_items, demo_world.DRAW_ITEM_CAPACITY)
        mesh_parts = sum(struct.unpack_from("<H", self.content.bodies["/mesh/" + n], 20)[0]
                         for n in cf.MESH_NAMES.values())
        self.assertLessEqual(mesh_parts + demo_world.APPEARANCE_COLOURS,
                             demo_world.MATERIAL_TABLE_CAPACITY)

    def test_spawn_chunk_is_listed(self):
        self.assertIn((0, 0, 0), self.content.chunk_digests)

    def test_faces_wind_counter_clockwise_seen_from_outside(self):
        # Front faces wind counter-clockwise on screen in a left-handed camera space, so the
        # right-hand normal of every triangle of a closed box must point into the box.
        points = demo_world.box((-1.0, 0.0, -2.0), (3.0, 1.0, 2.0))
        centre = (1.0, 0.5, 0.0)
        for i in range(0, len(points), 3):
            a, b, c = points[i:i + 3]
            u = [b[k] - a[k] for k in range(3)]
            v = [c[k] - a[k] for k in range(3)]
            normal = (u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0])
            outward = [(a[k] + b[k] + c[k]) / 3 - centre[k] for k in range(3)]
            self.assertLess(sum(n * o for n, o in zip(normal, outward)), 0.0, f"triangle {i // 3}")
        a, b, c = demo_world.ground(1.0)[:3]
        self.assertLess((b[2] - a[2]) * (c[0] - a[0]) - (b[0] - a[0]) * (c[2] - a[2]), 0.0)


class ContentFaultTest(unittest.TestCase):
    def test_faulty_bodies(self):
        content = demo_world.build_demo_content()
        path = demo_world.chunk_path(faults.FAULTY_CHUNK)
        good = content.bodies[path]
        digest = content.chunk_digests[faults.FAULTY_CHUNK]
        bodies, _ = faults.apply_content_faults(content.bodies, b"s" * 64, {faults.BAD_CHUNK_DIGEST})
        self.assertNotEqual(cf.chunk_declared_digest(bodies[path]), digest)
        self.assertEqual(len(bodies[path]), len(good))
        bodies, _ = faults.apply_content_faults(content.bodies, b"s" * 64, {faults.OVERSIZED_CHUNK})
        self.assertGreater(len(bodies[path]), cf.MAX_CHUNK_BODY_BYTES)
        self.assertEqual(cf.chunk_declared_digest(bodies[path]), digest)
        bodies, _ = faults.apply_content_faults(content.bodies, b"s" * 64, {faults.MISSING_CHUNK})
        self.assertNotIn(path, bodies)
        bodies, _ = faults.apply_content_faults(content.bodies, b"s" * 64, {faults.BAD_MESH_DIGEST})
        mesh = bodies[faults.FAULTY_MESH_PATH]
        self.assertNotEqual(cf.body_hash(mesh, 26),
                            cf.body_hash(content.bodies[faults.FAULTY_MESH_PATH], 26))


if __name__ == "__main__":
    unittest.main()
