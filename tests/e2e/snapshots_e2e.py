"""game.exe takes the demo world server's snapshots as they come: while the server acknowledges
the client's input samples and walks its entities, not one snapshot is rejected as malformed and
the client keeps running."""

import tempfile
import unittest
from pathlib import Path

import harness

PLAY_S = 4.0  # snapshots for the local player and the walking entities


class SnapshotsE2ETest(unittest.TestCase):
    def setUp(self):
        harness.require_game(self)
        self.tmp = tempfile.TemporaryDirectory()
        self.record = Path(self.tmp.name) / "record.jsonl"
        self.clock = harness.PlayClock(PLAY_S)

    def tearDown(self):
        self.tmp.cleanup()

    def test_server_snapshots_decode_while_inputs_are_acknowledged(self):
        with harness.start_world_server(self.record) as server:
            run = harness.run_game(until=self.clock)
            inputs = server.records("input")
        self.assertIsNotNone(self.clock.drawn_at, run.log)
        self.assertIsNone(run.exit_code, run.log)  # still running when the harness stopped it
        malformed = [l for l in run.log_lines() if l.startswith("client udp malformed datagram")]
        self.assertEqual(malformed, [], run.log)
        applied = [seq for r in inputs for seq in r["applied"]]
        self.assertTrue(applied, "the server applied no input sample")
        self.assertEqual(applied, sorted(applied), "samples applied out of order")


if __name__ == "__main__":
    unittest.main()
