"""scripts/wine_run.sh, through which the build, ctest, these tests and the demo start Windows
programs: the Wine process it starts has address-space randomisation off, and so do the Windows
programs that one starts, so no start can find Wine's fixed addresses taken."""

import subprocess
import time
import unittest
from pathlib import Path

import harness

ADDR_NO_RANDOMIZE = 0x0040000   # Linux personality flag: no address-space randomisation
MARK = "launcher-test-child"    # in both command lines, to find the two processes
START_WAIT_S = 60.0


def marked_pids():
    found = subprocess.run(["pgrep", "-f", MARK], capture_output=True, text=True, check=False)
    return [int(pid) for pid in found.stdout.split()]


def randomisation_off(pid):
    return bool(int(Path(f"/proc/{pid}/personality").read_text(), 16) & ADDR_NO_RANDOMIZE)


class LauncherTest(unittest.TestCase):
    def test_wine_and_the_programs_it_starts_have_randomisation_off(self):
        if subprocess.run(["setarch", "-R", "true"], capture_output=True).returncode != 0:
            self.fail("this machine refuses to turn address-space randomisation off")
        # A command prompt that starts a second one; the second waits on our input.
        outer = subprocess.Popen([str(harness.WINE_RUN), "cmd", "/c", f"cmd /k rem {MARK}"],
                                 stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            deadline = time.monotonic() + START_WAIT_S
            pids = []
            while len(pids) < 2 and time.monotonic() < deadline:
                time.sleep(0.2)
                pids = marked_pids()
            self.assertEqual(len(pids), 2, "the prompt and the program it starts")
            for pid in pids:
                self.assertTrue(randomisation_off(pid), f"process {pid}")
        finally:
            outer.stdin.close()   # the inner prompt reads the end of its input and exits
            try:
                outer.wait(timeout=START_WAIT_S)
            except subprocess.TimeoutExpired:
                outer.kill()
                outer.wait()
            for pid in marked_pids():
                subprocess.run(["kill", "-9", str(pid)], check=False)


if __name__ == "__main__":
    unittest.main()
