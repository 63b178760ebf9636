"""game.exe's start-up against no server, a silent server, a good one and a bad index signature."""

import tempfile
import unittest
from pathlib import Path

import harness

HELLO_BYTES = 134  # frame header (3) + hello payload (131)
INDEX_HEADER_BYTES = 10
INDEX_ENTRY_BYTES = 7


def index_entry_count(http_records):
    """Entries of the index the server served, from the length of its body."""
    lengths = [r["length"] for r in http_records if r["path"] == "/content/index" and r["status"] == 200]
    assert lengths, "the client never fetched the content index"
    return (lengths[-1] - INDEX_HEADER_BYTES) // INDEX_ENTRY_BYTES


class StartupE2ETest(unittest.TestCase):
    def setUp(self):
        harness.require_game(self)
        self.tmp = tempfile.TemporaryDirectory()
        self.record = Path(self.tmp.name) / "record.jsonl"

    def tearDown(self):
        self.tmp.cleanup()

    def test_no_server_fails_to_connect(self):
        self.assertTrue(harness.testing.wait_for_free_ports([harness.GAME_TCP_PORT], 60.0))
        run = harness.run_game(timeout_s=60.0)
        self.assertEqual(run.exit_code, 1, run.log)
        lines = run.log_lines()
        self.assertIn("error: connect failed", lines)
        self.assertNotIn("tcp connected", lines)

    def test_silent_server_times_out_the_bootstrap_wait(self):
        with harness.start_world_server(self.record, faults=["silent"]) as server:
            run = harness.run_game(timeout_s=240.0)
            hello = server.wait_for_record("hello", timeout_s=1.0)
            closed = server.wait_for_record(
                "tcp_closed", timeout_s=5.0,
                predicate=lambda r: hello is not None and r.get("peer_port") == hello["peer_port"])
        self.assertEqual(run.exit_code, 1, run.log)
        lines = run.log_lines()
        self.assertIn("tcp connected", lines)
        self.assertIn("world not ready attempts=30001", lines)
        self.assertIsNotNone(hello, "the world server received no hello")
        self.assertEqual(hello["payload_len"] + 3, HELLO_BYTES)
        self.assertEqual(hello["version"], 4)
        # Exactly one hello: nothing followed it on that connection before the client closed it.
        self.assertIsNotNone(closed, "the client's connection was not seen closing")
        self.assertEqual(closed["bytes_after_hello"], 0)

    def test_signed_index_is_verified_after_the_welcome(self):
        with harness.start_world_server(self.record) as server:
            run = harness.run_game(until=lambda log: "welcome applied" in log)
            index_gets = server.records("http")
        index_entries = index_entry_count(index_gets)
        lines = run.log_lines()
        self.assertIn(f"content.index verified ({index_entries})", lines, run.log)
        verified_at = lines.index(f"content.index verified ({index_entries})")
        self.assertLess(lines.index("tcp connected"), verified_at)
        self.assertLess(verified_at, lines.index("welcome applied"))

    def test_flipped_signature_bit_ends_start_up(self):
        with harness.start_world_server(self.record, faults=["bad-index-signature"]):
            run = harness.run_game(timeout_s=60.0)
        self.assertEqual(run.exit_code, 1, run.log)
        lines = run.log_lines()
        self.assertIn("content.index verification failed", lines)
        self.assertNotIn("welcome applied", lines)

    def test_access_phrase_never_reaches_the_log(self):
        with harness.start_world_server(self.record):
            run = harness.run_game(until=lambda log: "welcome applied" in log)
        self.assertIn("welcome applied", run.log_lines())
        self.assertNotIn(harness.build_setting("GAME_ACCESS_PHRASE"), run.log)


if __name__ == "__main__":
    unittest.main()
