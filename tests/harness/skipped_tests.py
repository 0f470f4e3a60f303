"""Lists, after ctest's own summary, every skipped test with its reason.

ctest names the tests that did not run, but not why. Its log of the run
(Testing/Temporary/LastTest.log under the build directory) holds each test's
output, where gtest and tests/harness/run_test.py mark a skip:

    path/to/file_test.cc:12: Skipped
    the reason, on one or more lines
    [  SKIPPED ] Suite.Test (0 ms)

    [  SKIPPED ] module.Class.test_method: the reason

The build's CTestCustom.cmake runs this after the tests (from the build
directory); it prints nothing when nothing was skipped and never fails the
run itself.

    /usr/bin/python3 skipped_tests.py [BUILD_DIR]
"""

import os
import re
import sys

TEST_START = re.compile(r"^\d+/\d+ Test: (.+)$")
GTEST_REASON_START = re.compile(r"^.*:\d+: Skipped$")
GTEST_SKIPPED = re.compile(r"^\[  SKIPPED \] (\S+) \(\d+ ms\)$")
PYTHON_SKIPPED = re.compile(r"^\[  SKIPPED \] (\S+): (.*)$")


def run_log(build_dir):
    """The log of the run that just ended: ctest writes it as LastTest.log.tmp
    and renames it once it is done, which may be after this runs."""
    logs = [os.path.join(build_dir, "Testing", "Temporary", name)
            for name in ("LastTest.log.tmp", "LastTest.log")]
    logs = [log for log in logs if os.path.exists(log)]
    return max(logs, key=os.path.getmtime) if logs else None


def skips(lines):
    """(ctest test name, what was skipped, reason) for each skip in the log."""
    test = None
    reason = None
    for line in lines:
        line = line.rstrip("\n")
        started = TEST_START.match(line)
        if started:
            test, reason = started.group(1), None
        elif GTEST_REASON_START.match(line):
            reason = []
        elif GTEST_SKIPPED.match(line):
            if reason is not None:
                why = " ".join(part for part in reason if part)
                yield test, GTEST_SKIPPED.match(line).group(1), why or "(no reason given)"
            reason = None
        elif PYTHON_SKIPPED.match(line):
            what, why = PYTHON_SKIPPED.match(line).groups()
            yield test, what, why
        elif reason is not None:
            reason.append(line.strip())


def main():
    build_dir = sys.argv[1] if len(sys.argv) > 1 else "."
    log = run_log(build_dir)
    if log is None:
        return
    with open(log, errors="replace") as lines:
        found = sorted(set(skips(lines)))
    if not found:
        return
    print("\nSkipped, and why (%d):" % len(found))
    for test, what, why in found:
        inside = "" if what in test else " (%s)" % what
        print("\t%s%s: %s" % (test, inside, why))


if __name__ == "__main__":
    try:
        main()
    except Exception as error:  # a summary that fails must not fail the run
        print("skipped_tests.py: %s" % error, file=sys.stderr)
