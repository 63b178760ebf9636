"""game.exe draws the demo world: the renderer's start-up lines, then a screenshot of the display
with the sky colour above the horizon and the ground below it."""

import subprocess
import tempfile
import time
import unittest
from pathlib import Path

import harness

SCREEN_W, SCREEN_H = 1920, 1080  # the test display (scripts/wine_env.sh)
CLIENT_W, CLIENT_H = 1280, 720   # the window's client area, centred on the screen
SKY = (115, 140, 184)            # the clear colour (0.45, 0.55, 0.72) in 8 bits
SETTLE_S = 3.0                   # a few frames after start-up before the screenshot


def screenshot_rgb():
    """The whole display as raw 8-bit RGB rows."""
    return subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"], check=True,
                          capture_output=True, timeout=30).stdout


def band_pixels(rgb, top, bottom):
    """Pixels of the client area's rows top..bottom (client coordinates), every 4th one."""
    left = (SCREEN_W - CLIENT_W) // 2
    first_row = (SCREEN_H - CLIENT_H) // 2
    for y in range(first_row + top, first_row + bottom, 4):
        for x in range(left + 16, left + CLIENT_W - 16, 4):
            at = (y * SCREEN_W + x) * 3
            yield tuple(rgb[at:at + 3])


def sky_share(pixels):
    pixels = list(pixels)
    near = [p for p in pixels if all(abs(a - b) <= 2 for a, b in zip(p, SKY))]
    return len(near) / len(pixels)


class RenderE2ETest(unittest.TestCase):
    def setUp(self):
        harness.require_game(self)
        self.tmp = tempfile.TemporaryDirectory()
        self.record = Path(self.tmp.name) / "record.jsonl"
        self.shot = None

    def tearDown(self):
        self.tmp.cleanup()

    def take_shot_once_drawn(self, log):
        if "surface " not in log:
            return False
        time.sleep(SETTLE_S)
        self.shot = screenshot_rgb()
        return True

    def test_demo_world_is_drawn_under_the_sky(self):
        with harness.start_world_server(self.record):
            run = harness.run_game(until=self.take_shot_once_drawn)
        lines = run.log_lines()
        self.assertIn("surface 1280x720", lines, run.log)
        started = lines.index("bootstrap complete")
        self.assertTrue(any(line.startswith("d3d12 sm ") or line == "d3d12 shader model unavailable"
                            for line in lines[started:]), run.log)
        self.assertFalse([line for line in lines if line.startswith("error")], run.log)
        self.assertIsNotNone(self.shot)
        self.assertGreater(sky_share(band_pixels(self.shot, 20, 80)), 0.95)     # above the horizon
        self.assertLess(sky_share(band_pixels(self.shot, 640, 700)), 0.05)      # the ground


if __name__ == "__main__":
    unittest.main()
