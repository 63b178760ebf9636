#!/usr/bin/env bash
# Runs a Windows program under Wine with the address space laid out the same way every time.
#
# Debian's Wine has no preloader to reserve, before the Linux loader runs, the addresses Windows
# programs expect. Its loader sits at a fixed low address and, with address-space randomisation
# on, the C heap that follows it starts anywhere in the next gigabyte; about one start in a
# thousand puts it on the page Wine maps at 0x7ffe0000, and Wine ends at once with exit code 1
# and one line, "failed to map the shared user data", that its hidden error messages swallow: a
# test that never ran, reported as failed. Without randomisation the heap starts right after
# the loader, far below that page, every time.
# The build (shader compiler, test discovery), the tests, the end-to-end tests and the demo all
# start Windows programs through here; Windows programs they start inherit the same layout.
set -euo pipefail
if setarch -R true 2>/dev/null; then
  exec setarch -R wine "$@"
fi
# Randomisation cannot be turned off here (a sandbox may refuse it): run as before.
exec wine "$@"
