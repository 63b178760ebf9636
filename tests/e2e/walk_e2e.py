"""A player walks out of the spawn chunk: W held in game.exe's window moves the player across the
chunk border, the world server follows the player's 3 x 3 neighbourhood with a horizon frame, the
client unloads the row of chunks behind and loads the row ahead, play goes on, and Escape held
ends the client cleanly."""

import tempfile
import unittest
from pathlib import Path

import harness
from live_game import LiveGame, wait_until
from tools.world_server import wire

SPAWN_NEAR_BORDER = "32,1.65,2"   # 2 units from the spawn chunk's -Z border, facing it
ROW_BEHIND = [(-1, 0, 1), (0, 0, 1), (1, 0, 1)]
ROW_AHEAD = [(-1, 0, -2), (0, 0, -2), (1, 0, -2)]
SPAWN_CHUNKS = [(-1, 0, 1), (0, 0, 0), (0, 0, 1), (1, 0, 0), (1, 0, 1)]
STEPS_TO_CROSS = 21               # W samples of 0.1 units each that the server applies
PLAY_ON_SAMPLES = 30              # samples the server applies after the crossing, W released


def chunk_text(chunk) -> str:
    return "(" + ",".join(str(c) for c in chunk) + ")"


def chunks(record_lists):
    return sorted(tuple(c) for c in record_lists)


class WalkE2ETest(unittest.TestCase):
    def setUp(self):
        harness.require_game(self)
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.record = Path(self.tmp.name) / "record.jsonl"

    @staticmethod
    def records_of_the_walker(server):
        """The server's records of the session that sent W, this client's: another game.exe on
        the machine (started outside the end-to-end lock) may join the server, but no key is
        pressed in its window."""
        records = server.records()
        walkers = {r["entity_id"] for r in records if r["event"] == "input"
                   and any(s["buttons"] & wire.BUTTON_W for s in r["samples"])}
        return [r for r in records if r.get("entity_id") in walkers and len(walkers) == 1]

    def walk_across_the_border(self, server, game):
        """Holds W until the server has sent the crossing's horizon frame, then plays on with W
        released; the records up to then."""
        self.assertTrue(game.wait_for_first_frame(), game.log())
        window = game.window()
        window.key_down("w")
        try:
            crossed = wait_until(
                lambda: len([r for r in self.records_of_the_walker(server)
                             if r["event"] == "horizon_sent"]) >= 2)
        finally:
            window.key_up("w")
        self.assertTrue(crossed, "the server saw no chunk border crossed\n" + game.log())
        moved = [f"chunk unloaded {chunk_text(c)}" for c in ROW_BEHIND]
        moved += [f"chunk loaded {chunk_text(c)}" for c in ROW_AHEAD]
        self.assertTrue(game.wait_for_lines(moved), game.log())

        def samples_after_crossing():
            records = self.records_of_the_walker(server)
            crossing = [i for i, r in enumerate(records) if r["event"] == "horizon_sent"][1]
            after = [r for r in records[crossing:] if r["event"] == "input"]
            released = after and not after[-1]["samples"][0]["buttons"] & wire.BUTTON_W
            applied = sum(len(r["applied"]) for r in after)
            return released and applied >= PLAY_ON_SAMPLES and records
        records = wait_until(samples_after_crossing)
        self.assertTrue(records, "play did not go on after the crossing\n" + game.log())
        self.assertTrue(game.running(), game.log())
        return records

    def test_walking_across_a_chunk_border_moves_the_neighbourhood(self):
        with harness.start_world_server(self.record, extra_args=["--spawn", SPAWN_NEAR_BORDER]) \
                as server, LiveGame() as game:
            records = self.walk_across_the_border(server, game)
            window = game.window()
            window.key_down("Escape")  # held across frames until the client has gone
            exit_code = game.wait_for_exit()
            run = game.stop()
            walker = records[0]["entity_id"]
            closed = server.wait_for_record("tcp_closed", timeout_s=10.0,
                                            predicate=lambda r: r["entity_id"] == walker)

        horizons = [r for r in records if r["event"] == "horizon_sent"]
        self.assertEqual([(chunks(h["loads"]), chunks(h["unloads"])) for h in horizons],
                         [(SPAWN_CHUNKS, []), (ROW_AHEAD, ROW_BEHIND)])
        crossing = records.index(horizons[1])
        walked = [s for r in records[:crossing] if r["event"] == "input" for s in r["samples"]
                  if s["buttons"] & wire.BUTTON_W and s["sequence"] in r["applied"]]
        self.assertGreaterEqual(len(walked), STEPS_TO_CROSS, "the client sent too few W samples")

        lines = run.log_lines()
        unloaded = [lines.index(f"chunk unloaded {chunk_text(c)}") for c in ROW_BEHIND]
        loaded = [lines.index(f"chunk loaded {chunk_text(c)}") for c in ROW_AHEAD]
        self.assertLess(max(unloaded), min(loaded), "loads before the unloads of the frame")
        self.assertEqual(len([l for l in lines if l.startswith("chunk unloaded")]), 3, run.log)
        self.assertFalse([l for l in lines if l.startswith(("chunk skipped", "error"))], run.log)

        self.assertEqual(exit_code, 0, run.log)
        self.assertEqual(lines[-1], "client shutdown", run.log)
        self.assertLess(max(loaded), lines.index("client shutdown"))
        self.assertIsNotNone(closed, "the server did not see the client close its connection")
        self.assertEqual(closed["by"], "client")


if __name__ == "__main__":
    unittest.main()
