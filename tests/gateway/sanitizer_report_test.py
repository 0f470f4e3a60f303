#!/usr/bin/python3
"""The harness's check of a gateway's standard error (gateway.py
assert_no_sanitizer_report) against the reports of the sanitizer build's own
runtime: testing/sanitizer_probe.cc, ended with SIGTERM as Gateway.stop ends
a gateway, does one fault at its end.

usage: sanitizer_report_test.py PATH_TO_SANITIZER_PROBE
"""
import subprocess
import sys
import unittest

import child_process
from gateway import STOP_GRACE_S, assert_no_sanitizer_report

PROBE = None


class SanitizerReportTest(unittest.TestCase):
    def stderr_of(self, fault):
        """The probe's standard error, ended as Gateway.stop ends a gateway."""
        process = subprocess.Popen([PROBE, fault], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True)
        with process:
            self.assertEqual(process.stdout.readline(), "ready\n")
            self.assertTrue(child_process.terminate(process, STOP_GRACE_S))
            return process.stderr.read()

    def test_each_sanitizers_report_fails_and_a_clean_exit_passes(self):
        for fault, sanitizer in (("leak", "LeakSanitizer"),
                                 ("use-after-free", "AddressSanitizer"),
                                 ("overflow", "runtime error")):
            with self.subTest(fault=fault):
                with self.assertRaisesRegex(AssertionError, sanitizer):
                    assert_no_sanitizer_report(self.stderr_of(fault))
        assert_no_sanitizer_report(self.stderr_of("clean"))


if __name__ == "__main__":
    PROBE = sys.argv.pop(1)
    unittest.main()
