"""game.exe streams the demo world's chunks into its scene and skips a chunk whose body is wrong."""

import tempfile
import unittest
from pathlib import Path

import harness

DEMO_CHUNKS = ["(0,0,0)", "(1,0,0)", "(0,0,1)", "(1,0,1)", "(3,0,0)"]


class WorldE2ETest(unittest.TestCase):
    def setUp(self):
        harness.require_game(self)
        self.tmp = tempfile.TemporaryDirectory()
        self.record = Path(self.tmp.name) / "record.jsonl"

    def tearDown(self):
        self.tmp.cleanup()

    def test_demo_world_completes_the_bootstrap(self):
        with harness.start_world_server(self.record):
            run = harness.run_game(until=lambda log: "bootstrap complete" in log)
        lines = run.log_lines()
        self.assertIn("bootstrap complete", lines, run.log)
        self.assertIn("chunk loaded (0,0,0)", lines, run.log)
        self.assertLess(lines.index("chunk loaded (0,0,0)"), lines.index("bootstrap complete"))
        self.assertFalse([l for l in lines if l.startswith("chunk skipped")], run.log)

    def test_chunk_with_a_wrong_digest_is_skipped_once(self):
        with harness.start_world_server(self.record, faults=["bad-chunk-digest"]):
            run = harness.run_game(until=lambda log: "chunk skipped id=(1,0,0)" in log)
        lines = run.log_lines()
        skipped = [l for l in lines if l.startswith("chunk skipped")]
        self.assertEqual(skipped, ["chunk skipped id=(1,0,0) err=ChunkHashFailed"], run.log)
        self.assertTrue([l for l in lines if l.startswith("chunk hash failed expected=")], run.log)
        self.assertNotIn("chunk loaded (1,0,0)", lines)


if __name__ == "__main__":
    unittest.main()
