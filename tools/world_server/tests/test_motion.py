"""Player movement and placement arithmetic that must agree with the client's prediction."""

import math
import unittest

from tools.world_server import motion, wire


class MovementTest(unittest.TestCase):
    def test_steps(self):
        cases = [  # (buttons, yaw, dt, expected (x, y, z, vertical velocity) from (0, 1.65, 0))
            (wire.BUTTON_W, 0.0, 0.1, (0.0, 1.65, 0.6, 0.0)),
            (wire.BUTTON_W | wire.BUTTON_D, 0.0, 0.1, (0.6 / math.sqrt(2), 1.65, 0.6 / math.sqrt(2), 0.0)),
            (wire.BUTTON_W | wire.BUTTON_S, 0.0, 0.1, (0.0, 1.65, 0.0, 0.0)),
            (wire.BUTTON_W, math.pi / 2, 0.1, (0.6, 1.65, 0.0, 0.0)),
            (wire.BUTTON_D, math.pi / 2, 0.1, (0.0, 1.65, -0.6, 0.0)),
            (wire.BUTTON_SPACE, 0.0, 0.1, (0.0, 1.65 + 0.56, 0.0, 5.6)),
        ]
        for buttons, yaw, dt, expected in cases:
            with self.subTest(buttons=buttons, yaw=yaw):
                p = motion.PlayerState(0.0, 1.65, 0.0, yaw=yaw)
                motion.simulate_step(p, buttons, yaw, dt)
                for actual, want in zip((p.x, p.y, p.z, p.vertical_velocity), expected):
                    self.assertAlmostEqual(actual, want, places=5)

    def test_no_jump_in_the_air(self):
        p = motion.PlayerState(0.0, 3.0, 0.0, vertical_velocity=-1.0)
        motion.simulate_step(p, wire.BUTTON_SPACE, 0.0, 0.1)
        self.assertAlmostEqual(p.vertical_velocity, -3.4, places=5)

    def test_sample_orientation_gives_the_yaw(self):
        p = motion.PlayerState(0.0, 1.65, 0.0)
        q = motion.yaw_pitch_quat(math.pi / 2, 0.3)
        motion.apply_sample(p, wire.InputSample(1, wire.BUTTON_W, q))
        self.assertAlmostEqual(p.yaw, math.pi / 2, places=5)
        self.assertAlmostEqual(p.pitch, 0.3, places=5)
        self.assertAlmostEqual(p.x, 0.1, places=5)

    def test_non_finite_orientation_keeps_the_player_finite(self):
        # A sample's orientation comes straight off the wire: a NaN position would stop the
        # snapshot loop (its chunk cannot be computed), so such a sample turns to yaw 0.
        nan, inf = float("nan"), float("inf")
        for q in [(nan, 0.0, 0.0, 1.0), (inf, 0.0, 0.0, 1.0), (0.0, -inf, 0.0, 0.0),
                  (0.0, 0.0, 0.0, 0.0)]:
            with self.subTest(q=q):
                p = motion.PlayerState(32.0, 1.65, 32.0)
                motion.apply_sample(p, wire.InputSample(1, wire.BUTTON_W | wire.BUTTON_D, q))
                self.assertEqual((p.yaw, p.pitch), (0.0, 0.0))
                self.assertAlmostEqual(p.x, 32.0 + 0.1 / math.sqrt(2), places=9)
                self.assertAlmostEqual(p.z, 32.0 + 0.1 / math.sqrt(2), places=9)
                self.assertEqual(motion.chunk_of_position(p.x, p.y, p.z), (0, 0, 0))

    def test_sequence_order_wraps(self):
        cases = [(8, 7, True), (7, 7, False), (6, 7, False), (0, 0xFFFFFFFF, True),
                 (0xFFFFFFFF, 0, False), (0, 0, False)]
        for candidate, reference, newer in cases:
            with self.subTest(candidate=candidate, reference=reference):
                self.assertEqual(motion.sequence_newer(candidate, reference), newer)


class PlacementTest(unittest.TestCase):
    def test_neighbourhood_order(self):
        centre = motion.chunk_of_position(100.0, 1.65, -1.0)
        self.assertEqual(centre, (1, 0, -1))
        hood = motion.neighbourhood(centre)
        self.assertEqual(hood[:3], [(0, 0, -2), (1, 0, -2), (2, 0, -2)])
        self.assertEqual(hood[4], (1, 0, -1))

    def test_entity_pose(self):
        hood = motion.neighbourhood((0, 0, 0))
        pose = motion.entity_pose((65.5, 1.65, -0.25), math.pi, -0.02, hood)
        self.assertEqual((pose.chunk_index, pose.x_mm, pose.y_mm, pose.z_mm), (2, 1500, 1650, 63750))
        self.assertEqual((pose.yaw_cdeg, pose.pitch_cdeg), (18000, -115))
        self.assertIsNone(motion.entity_pose((200.0, 1.65, 0.0), 0.0, 0.0, hood))
        self.assertEqual(motion.radians_to_cdeg(-math.pi / 2), -9000)


if __name__ == "__main__":
    unittest.main()
