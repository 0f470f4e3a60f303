"""A call from headless Firefox (Debian's firefox-esr) with audio both ways.

Firefox runs the same test page as Chromium (page/call.js), with its fake
microphone (its own 1 kHz tone), the test CA in its profile and a
PulseAudio null sink as its sound output; see harness/firefox.py. The device
is devicesim sending a 440 Hz tone and recording what the gateway sends.
"""

import statistics
import time
import unittest

from audio_analysis import TONE_LEVEL_TOLERANCE_DB, dbfs, sine_rms_dbfs, tone_at_end
from audio_files import read_wav
from browser import BrowserCall
from callsetup import CallSetup
from devicesim import DevicesimProcess
import call_checks
import firefox
import pulse_audio

DEVICE_TONE_HZ = 440.0
DEVICE_TONE_PEAK_DBFS = -12.0
WINDOW_S = 5.0
# Harmless in an offer from Firefox, and not to be logged per call as if
# they were faults: the RTCP candidates (component 2) of a call that muxes
# RTCP, and a header extension the call does not use.
FIREFOX_OFFER_WARNINGS = ("Candidate has an unknown component", "Unsupported RTP extension")


@unittest.skipUnless(firefox.available() and pulse_audio.available(),
                     "needs Debian's firefox-esr and pulseaudio")
class FirefoxCallTest(unittest.TestCase):

    def test_tones_cross_the_call_both_ways(self):
        with CallSetup(self.id(), log="warning") as setup:
            device = setup.adopt(DevicesimProcess(
                setup.namespaces, setup.audio_port, setup.workdir, "--tone", str(DEVICE_TONE_HZ),
                "--level", str(DEVICE_TONE_PEAK_DBFS), record=True))
            setup.gateway.start()
            setup.db.wait_for_write("ready", 5)
            browser = setup.adopt(BrowserCall(setup, browser="firefox", levels=1,
                                              toneHz=DEVICE_TONE_HZ))
            browser.wait_ice("connected", 30)
            setup.db.wait_for_write("running", 5)
            time.sleep(2.0)  # playout settles
            since = time.time() * 1000
            time.sleep(WINDOW_S + 1.5)

            # Firefox hears the device's tone, at its pitch and level.
            batches = sorted((r["first"], r["rms"], r["share"])
                             for r in browser.page.of_kind("levels") if r["at"] >= since)
            self.assertGreaterEqual(len(batches), WINDOW_S, "level batches from the page")
            levels = [dbfs(rms) for _, batch, _ in batches for rms in batch]
            shares = [share for _, _, batch in batches for share in batch]
            self.assertAlmostEqual(statistics.median(levels), sine_rms_dbfs(DEVICE_TONE_PEAK_DBFS),
                                   delta=TONE_LEVEL_TOLERANCE_DB, msg="the device's tone in Firefox")
            # Its power at the tone's pitch, window by window; a rare glitch
            # of a loaded machine (one window in several hundred) aside.
            off_pitch = [share for share in shares if share < 0.9]
            self.assertLessEqual(len(off_pitch), len(shares) // 100,
                                 "10 ms windows not at %.0f Hz" % DEVICE_TONE_HZ)
            audio = [r for r in browser.page.of_kind("audio") if r["at"] >= since]
            heard = statistics.median(r["remote"]["freq"] for r in audio)
            self.assertAlmostEqual(heard, DEVICE_TONE_HZ, delta=5)
            microphone_hz = statistics.median(r["local"]["freq"] for r in audio)
            microphone_dbfs = dbfs(statistics.median(r["local"]["rms"] for r in audio))

            call_checks.end_by_status_idle(setup)
            device.stop()
            # The device hears Firefox's microphone, at its pitch and level:
            # the last seconds that the gateway sent before the end.
            frequency, level = tone_at_end(read_wav(device.recording))
            self.assertAlmostEqual(frequency, microphone_hz, delta=5,
                                   msg="Firefox's tone at the device")
            self.assertAlmostEqual(level, microphone_dbfs, delta=TONE_LEVEL_TOLERANCE_DB,
                                   msg="Firefox's tone at the device")

            log = setup.gateway.log()
            for warning in FIREFOX_OFFER_WARNINGS:
                self.assertNotIn(warning, log)


if __name__ == "__main__":
    unittest.main()
