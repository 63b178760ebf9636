"""game.exe keeps playing in the demo world while people walk in it: the avatar mesh, which the
avatar and the entities share, is fetched once, and neither the avatar nor an entity's object
fails to appear."""

import tempfile
import unittest
from pathlib import Path

import harness

PLAY_S = 6.0  # frames with snapshots, entity objects made, moved and coloured
FAILURE_LINES = ("avatar instance failed", "dynamic entity instance failed", "prefab fetch failed",
                 "prefab hash failed", "mesh fetch failed", "client shutdown")


class EntitiesE2ETest(unittest.TestCase):
    def setUp(self):
        harness.require_game(self)
        self.tmp = tempfile.TemporaryDirectory()
        self.record = Path(self.tmp.name) / "record.jsonl"
        self.clock = harness.PlayClock(PLAY_S)

    def tearDown(self):
        self.tmp.cleanup()

    def test_avatar_and_entities_appear_without_ending_the_client(self):
        with harness.start_world_server(self.record) as server:
            run = harness.run_game(until=self.clock)
            gets = [(r["path"], r["status"]) for r in server.records("http")]
            inputs = server.records("input")
        self.assertIsNotNone(self.clock.drawn_at, run.log)
        self.assertIsNone(run.exit_code, run.log)  # still running when the harness stopped it
        failures = [l for l in run.log_lines() if l.startswith(FAILURE_LINES)]
        self.assertEqual(failures, [], run.log)
        self.assertIn(("/prefab/avatar", 200), gets)  # also placed by chunks: fetched per use
        self.assertEqual(gets.count(("/mesh/avatar", 200)), 1, gets)
        self.assertTrue(inputs, "no input datagram reached the server")


if __name__ == "__main__":
    unittest.main()
