"""game.exe's window as a player handles it: resized, the client keeps drawing the whole client
area at the new size with the same view (its renderer follows the size); closed with the window
manager's close request, or Escape held, the client ends with exit code 0."""

import tempfile
import unittest
from pathlib import Path

import harness
from live_game import LiveGame, play_alone, sessions_opened, wait_until

SKY = (115, 140, 184)          # the clear colour (0.45, 0.55, 0.72) in 8 bits
START_SIZE = (1280, 720)
NEW_SIZES = [(1440, 840), (960, 540)]  # larger and smaller, both on the 1920 x 1080 test screen
BAND_SHARE = 1 / 12            # the top and bottom bands checked, as shares of the height
HORIZON_TOLERANCE = 0.02       # of the height: a fixed vertical field of view keeps its place
DRAW_TIMEOUT_S = 30.0


def picture_facts(shot):
    """(sky share of the top band, sky share of the bottom band, horizon row / height) over
    the whole width of the client area."""
    band = max(4, int(shot.height * BAND_SHARE))
    return (shot.share(SKY, 4, 4 + band), shot.share(SKY, shot.height - band, shot.height),
            shot.first_row_below(SKY) / shot.height)


def drawn_over_the_whole_area(facts):
    top_sky, bottom_sky, _ = facts
    return top_sky > 0.95 and bottom_sky < 0.05


class WindowE2ETest(unittest.TestCase):
    def setUp(self):
        harness.require_game(self)
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.record = Path(self.tmp.name) / "record.jsonl"

    def wait_for_picture(self, window, size, horizon=None):
        """Screenshots until the client area has the size and the client draws all of it (and
        with the horizon at the given share of the height); the last (size, facts) seen."""
        seen = {}

        def check():
            shot = window.screenshot()
            seen["last"] = ((shot.width, shot.height), picture_facts(shot))
            size_now, facts = seen["last"]
            return (size_now == size and drawn_over_the_whole_area(facts)
                    and (horizon is None or abs(facts[2] - horizon) <= HORIZON_TOLERANCE))
        wait_until(check, DRAW_TIMEOUT_S)
        return seen["last"]

    def test_resizing_keeps_drawing_at_the_new_size(self):
        with harness.start_world_server(self.record), LiveGame() as game:
            self.assertTrue(game.wait_for_first_frame(), game.log())
            window = game.window()
            size, facts = self.wait_for_picture(window, START_SIZE)
            self.assertEqual(size, START_SIZE)
            self.assertTrue(drawn_over_the_whole_area(facts), facts)
            horizon = facts[2]
            for new_size in NEW_SIZES:
                with self.subTest(size=new_size):
                    window.resize(*new_size)
                    size, facts = self.wait_for_picture(window, new_size, horizon)
                    self.assertEqual(size, new_size)
                    self.assertTrue(drawn_over_the_whole_area(facts), facts)
                    self.assertAlmostEqual(facts[2], horizon, delta=HORIZON_TOLERANCE)
            self.assertTrue(game.running(), game.log())
            window.key_down("Escape")
            exit_code = game.wait_for_exit()
            run = game.stop()
        self.assertNotIn("graphics resize failed", run.log_lines())
        self.assertNotIn("graphics targets missing after a failed resize", run.log_lines())
        self.assertEqual(exit_code, 0, run.log)
        self.assertEqual(run.log_lines()[-1], "client shutdown", run.log)

    def end_the_client(self, end):
        """One run ended by end(window): (exit code, run, the server's record of a connection
        the client closed, sessions the server opened)."""
        with harness.start_world_server(self.record) as server, LiveGame() as game:
            self.assertTrue(game.wait_for_first_frame(), game.log())
            window = game.window()
            self.assertTrue(game.running(), game.log())
            end(window)
            exit_code = game.wait_for_exit()
            run = game.stop()
            closed = server.wait_for_record("tcp_closed", timeout_s=10.0)
            sessions = sessions_opened(server)
        return (exit_code, run, closed, sessions), sessions

    def test_player_ends_the_running_client(self):
        cases = [("Escape held", lambda window: window.key_down("Escape")),
                 ("window closed", lambda window: window.close())]
        for name, end in cases:
            with self.subTest(name):
                exit_code, run, closed, sessions = play_alone(lambda: self.end_the_client(end))
                self.assertEqual(exit_code, 0, run.log)
                self.assertEqual(run.log_lines()[-1], "client shutdown", run.log)
                self.assertEqual(run.log_lines().count("client shutdown"), 1, run.log)
                self.assertEqual(sessions, 1, "another game.exe joined the test's world server")
                self.assertIsNotNone(closed, "the server did not see the client close its connection")
                self.assertEqual(closed["by"], "client")

if __name__ == "__main__":
    unittest.main()
