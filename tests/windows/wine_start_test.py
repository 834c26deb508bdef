#!/usr/bin/env python3
"""Starting the wineserver returns to the caller and leaves its output pipe
closed: ninja, ctest and CI logs read the output of wine-start through a
pipe and wait for its end, which a server that inherited the pipe would hold
open for as long as it lives.

    wine_start_test.py BUILD-DIR WINE-SERVER-SCRIPT ARCH

Two starts, each with its output read through a pipe to the end: the build
tree's wine-start target (the server of the test run is usually up already:
a second start must leave it be; run without one, the target leaves its
server up as it always does, and wine-stop ends it), and the script on a
new prefix of the given width, which it makes, serves and stops again.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

# Far longer than making a prefix takes; only a start that never lets go
# of the pipe gets there.
HANG = 900

BUILD = SCRIPT = ARCH = None


def run_through_pipe(command):
    """The command's status and output, read to the end of the pipe."""
    try:
        result = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, timeout=HANG)
    except subprocess.TimeoutExpired as expired:
        raise AssertionError(f"{command} did not let go of its output pipe: {expired.output!r}")
    return result.returncode, result.stdout.decode("utf-8", "replace")


class WineStart(unittest.TestCase):
    def test_the_target_returns(self):
        status, output = run_through_pipe(["cmake", "--build", BUILD, "--target", "wine-start"])
        self.assertEqual(status, 0, output)

    def test_a_new_prefix_is_made_and_served(self):
        folder = tempfile.mkdtemp(prefix="orvek-wine-")
        self.addCleanup(shutil.rmtree, folder, True)
        prefix = os.path.join(folder, "wine")
        self.addCleanup(subprocess.run, ["bash", SCRIPT, "stop", prefix], stdin=subprocess.DEVNULL,
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        status, output = run_through_pipe(["bash", SCRIPT, "start", prefix, ARCH])
        self.assertEqual(status, 0, output)
        with open(os.path.join(prefix, "system.reg"), encoding="utf-8", errors="replace") as registry:
            self.assertIn(f"#arch={ARCH}", registry.read())
        # A second start finds the server up and returns as well.
        status, output = run_through_pipe(["bash", SCRIPT, "start", prefix])
        self.assertEqual(status, 0, output)


def main():
    global BUILD, SCRIPT, ARCH
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    BUILD, SCRIPT, ARCH = sys.argv[1:]
    program = unittest.main(argv=sys.argv[:1], exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
