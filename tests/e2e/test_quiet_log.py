"""What a healthy call leaves in the log at PEERGATE_LOG=warning, the level
an operator sets to hear about trouble: nothing that is not the system's
own fixed lines or a warning somebody can act on.

The call is as a deployment runs it: a signalling secret set, headless
Chromium with a valid call token, the device simulator
sending a tone, 30 s of audio, ended by the call-control system.
"""

import os
import re
import time
import unittest

from browser import BrowserCall
from callsetup import CallSetup
from device import DeviceSimulator, read_frames
from log_lines import GATEWAY
import call_checks

SECRET = b"the quiet log test's signalling secret"
CALL_SECONDS = 30
DEVICE_STREAM = os.path.join(os.environ.get("PEERGATE_TESTDATA_DIR", "tests/data"), "celt081",
                             "streams", "sine1k_m6.a.bit")
_LINE = re.compile(r"^(error|warning) call 42 \(([\w.+-]+):\d+\): (.*)$")

# The system's own lines at error, which operators filter on: the progress
# notes at start-up, and the last status write's, which finds the row idle.
FIXED_ERRORS = [GATEWAY.kCallId + "42", GATEWAY.kOpenDbConnection, GATEWAY.kGetCallInfo,
                GATEWAY.kUpdateCallInfoFailed]
# The system's own warnings of a call that is answered (docs/operating.md,
# Logging): the offer was taken, the answer set.
FIXED_WARNINGS = [GATEWAY.kCreateAnswerOngoing, GATEWAY.kAnswerSet]
# The media library's, after the end only: the browser's last packets reach
# a call whose channels are gone (docs/operating.md, Logging).
AFTER_THE_END = "Failed to demux RTP packet: "


class QuietLogTest(unittest.TestCase):

    def test_healthy_call_at_warning_writes_only_the_fixed_lines(self):
        with CallSetup(self.id(), log="warning", secret=SECRET) as setup:
            device = DeviceSimulator(setup.namespaces, setup.audio_port)
            device.send_frames(read_frames(DEVICE_STREAM))
            setup.adopt(device)
            setup.gateway.start()
            setup.db.wait_for_write("ready", 5)
            browser = setup.adopt(BrowserCall(setup, ws=setup.token_url()))
            browser.wait_ice("connected", 30)
            setup.db.wait_for_write("running", 5)
            started = time.time()
            time.sleep(CALL_SECONDS)
            self.assertGreater(len(device.datagrams_between(started, time.time())),
                               90 * CALL_SECONDS, "the call carried audio to the device")
            call_checks.end_by_status_idle(setup)
            log = setup.gateway.log()
        lines = [_LINE.match(line) for line in log.splitlines()]
        self.assertNotIn(None, lines, log)
        errors = [match.group(3) for match in lines if match.group(1) == "error"]
        self.assertEqual(errors, FIXED_ERRORS, log)
        end = [match.group(3) for match in lines].index(GATEWAY.kUpdateCallInfoFailed)
        warnings = [match.group(3) for match in lines[:end] if match.group(1) == "warning"]
        self.assertEqual(warnings, FIXED_WARNINGS, log)
        for match in lines[end + 1:]:
            self.assertTrue(match.group(3).startswith(AFTER_THE_END), log)


if __name__ == "__main__":
    unittest.main()
