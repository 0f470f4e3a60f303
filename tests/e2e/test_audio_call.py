"""Audio through a whole call: browser microphone -> peergate -> device, and
device -> peergate -> browser.

The device simulator sits in the device namespace on the call's device
address: it records the gateway's datagrams and sends a 1 kHz tone encoded
by the reference CELT 0.8.1 encoder. The browser's fake microphone plays a
440 Hz tone.
"""

import os
import time
import unittest

from audio_analysis import decode_frames, dominant_frequency
from browser import BrowserCall
from callsetup import CallSetup
from device import DeviceSimulator, rate_and_deviation, read_frames
from device_link import DATAGRAM_BYTES, DATAGRAM_HEAD, FRAME_OFFSET, frame_of
import call_checks

BROWSER_TONE_HZ = 440.0
DEVICE_TONE_HZ = 1000.0
DEVICE_STREAM = os.path.join(os.environ.get("PEERGATE_TESTDATA_DIR", ""),
                             "celt081", "streams", "sine1k_m6.a.bit")
WINDOW_S = 5.0


def celtframe_binary():
    binary = os.environ.get("CELTFRAME_BINARY", "")
    if not os.access(binary, os.X_OK):
        raise RuntimeError("CELTFRAME_BINARY is not set to the celtframe program")
    return binary


class AudioCallTest(unittest.TestCase):

    def test_tones_cross_the_call_both_ways(self):
        with CallSetup(self.id(), log="warning") as setup:
            device = DeviceSimulator(setup.namespaces, setup.audio_port)
            device.send_frames(read_frames(DEVICE_STREAM))
            setup.adopt(device)
            setup.gateway.start()
            setup.db.wait_for_write("ready", 5)
            browser = setup.adopt(BrowserCall(setup, tone_hz=BROWSER_TONE_HZ))
            browser.wait_ice("connected", 30)
            setup.db.wait_for_write("running", 5)

            # Give playout a moment to settle, then look at a whole window.
            time.sleep(2.0)
            window_start = time.time()
            time.sleep(WINDOW_S)
            datagrams = device.datagrams_between(window_start, window_start + WINDOW_S)
            self.check_datagrams(datagrams)

            pcm = decode_frames(celtframe_binary(), [frame_of(payload) for _, payload in datagrams],
                                setup.workdir)
            frequency, level = dominant_frequency(pcm[len(pcm) // 2:])
            self.assertAlmostEqual(frequency, BROWSER_TONE_HZ, delta=5,
                                   msg="tone at the device (rms %.3f)" % level)
            self.assertGreater(level, 0.01)

            heard = browser.page.wait_for(
                lambda r: r.get("kind") == "audio" and "remote" in r
                and abs(r["remote"]["freq"] - DEVICE_TONE_HZ) < 10 and r["remote"]["db"] > -70,
                10, "the device's tone in the browser")
            self.assertGreater(heard["remote"]["rms"], 0.01)

            call_checks.end_by_status_idle(setup)
            # Every thread of the bridge has stopped: nothing leaves after the exit.
            count = len(device.received)
            time.sleep(0.3)
            self.assertEqual(len(device.received), count)
            self.assertNotIn("Fatal error", setup.gateway.log())

    def check_datagrams(self, datagrams):
        rate, _ = rate_and_deviation([stamp for stamp, _ in datagrams])
        self.assertAlmostEqual(len(datagrams) / WINDOW_S, 100, delta=1,
                               msg="datagrams per second at the device")
        self.assertAlmostEqual(rate, 100, delta=1)
        for _, payload in datagrams:
            self.assertEqual(len(payload), DATAGRAM_BYTES)
            self.assertEqual(payload[:FRAME_OFFSET], DATAGRAM_HEAD)


if __name__ == "__main__":
    unittest.main()
