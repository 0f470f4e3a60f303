"""Runs one test script as `python3 SCRIPT ARGS...` would, for ctest.

Two things differ from a plain run, both so that ctest's summary tells what
did not run: every test's result is printed on a line of its own (a skipped
one with its reason), and a run in which nothing failed but something was
skipped exits with SKIPPED, which tests/python_test.cmake declares as the
skip status, so that ctest counts the script as skipped instead of passed.

    /usr/bin/python3 run_test.py SCRIPT [ARGS...]
"""

import os
import runpy
import sys
import unittest

SKIPPED = 77  # PEERGATE_TEST_SKIPPED in tests/python_test.cmake


def report_skipped(what, reason):
    """The line of a skip that tests/harness/skipped_tests.py lists."""
    print("[  SKIPPED ] %s: %s" % (what, reason), flush=True)


def exit_skipped(what, reason):
    """Ends a script none of whose tests can run here, as skipped."""
    report_skipped(what, reason)
    sys.exit(SKIPPED)


class SkipAwareProgram(unittest.TestProgram):
    """unittest.main, verbose by default, with the skip status above."""

    def __init__(self, *args, verbosity=2, **kwargs):
        super().__init__(*args, verbosity=verbosity, **kwargs)

    def runTests(self):
        wanted_exit, self.exit = self.exit, False
        super().runTests()
        if not wanted_exit:
            return
        if not self.result.wasSuccessful():
            sys.exit(1)
        for test, reason in self.result.skipped:
            report_skipped(test.id(), reason)
        sys.exit(SKIPPED if self.result.skipped else 0)


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: run_test.py SCRIPT [ARGS...]")
    script = os.path.abspath(sys.argv[1])
    sys.argv = sys.argv[1:]
    sys.path[0] = os.path.dirname(script)
    unittest.main = SkipAwareProgram
    runpy.run_path(script, run_name="__main__")


if __name__ == "__main__":
    main()
