"""Which X display scripts/wine_env.sh gives Wine: the test command always its own virtual display,
the demo the person's display when there is one (`game_start_display desktop`)."""

import os
import subprocess
import unittest

import harness

WINE_ENV = harness.REPO_ROOT / "scripts" / "wine_env.sh"
PERSONS_DISPLAY = ":4242"   # never opened: the calls under test only choose a display


def display_after(calls, display):
    """DISPLAY and whether an Xvfb of ours runs after `calls` in a shell that sourced wine_env.sh."""
    script = (f'source "{WINE_ENV}"\n{calls}\n'
              'echo "$DISPLAY"\n'
              'if [ -n "${GAME_XVFB_PID:-}" ] && kill -0 "$GAME_XVFB_PID"; then\n'
              '  echo xvfb; kill "$GAME_XVFB_PID"; wait "$GAME_XVFB_PID" 2>/dev/null || true\n'
              'else\n'
              '  echo none\n'
              'fi\n')
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "GAME_XVFB_PID")}
    if display is not None:
        env["DISPLAY"] = display
    done = subprocess.run(["bash", "-c", script], env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=60, check=True)
    shown, xvfb = done.stdout.split()[-2:]
    return shown, xvfb == "xvfb"


class DisplayChoiceTest(unittest.TestCase):
    def test_only_the_demo_keeps_the_persons_display(self):
        cases = [
            # (calls, DISPLAY before, keeps that display)
            ("game_start_display", PERSONS_DISPLAY, False),             # the test command
            ("game_start_display desktop\ngame_start_display", PERSONS_DISPLAY, True),  # demo, desktop
            ("game_start_display desktop\ngame_start_display", None, False),  # demo, headless
        ]
        for calls, before, keeps in cases:
            with self.subTest(calls=calls, display=before):
                shown, own_xvfb = display_after(calls, before)
                if keeps:
                    self.assertEqual((shown, own_xvfb), (PERSONS_DISPLAY, False))
                else:
                    self.assertTrue(own_xvfb)
                    self.assertRegex(shown, r"^:\d+$")
                    self.assertNotEqual(shown, PERSONS_DISPLAY)


if __name__ == "__main__":
    unittest.main()
