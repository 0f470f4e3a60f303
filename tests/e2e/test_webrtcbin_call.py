"""A call from GStreamer's webrtcbin, another WebRTC stack than the
browsers': its offer goes to the gateway exactly as webrtcbin writes it.

The caller is harness/webrtcbin_peer.py, a program of its own in the gateway
namespace, sending a 440 Hz tone and recording what it receives. The
namespaces' link is not named veth*: libnice leaves such interfaces out of
ICE. The device is devicesim sending a 1 kHz tone and recording.
"""

import re
import time
import unittest

from audio_analysis import TONE_LEVEL_TOLERANCE_DB, sine_rms_dbfs, tone_at_end
from audio_files import read_wav
from callsetup import CallSetup
from devicesim import DevicesimProcess
import call_checks
import webrtcbin_call

CALLER_TONE_HZ = 440.0
DEVICE_TONE_HZ = 1000.0
TONE_PEAK_DBFS = -12.0  # both tones
CALL_S = 6.0


@unittest.skipUnless(webrtcbin_call.available(),
                     "needs gstreamer1.0-plugins-bad, gstreamer1.0-nice and python3-gst-1.0")
class WebrtcbinCallTest(unittest.TestCase):

    def test_offer_as_it_comes_is_answered_and_tones_cross(self):
        with CallSetup(self.id(), log="warning", link="lan0") as setup:
            device = setup.adopt(DevicesimProcess(
                setup.namespaces, setup.audio_port, setup.workdir, "--tone", str(DEVICE_TONE_HZ),
                "--level", str(TONE_PEAK_DBFS), record=True))
            setup.gateway.start()
            setup.db.wait_for_write("ready", 5)
            caller = setup.adopt(webrtcbin_call.WebrtcbinCall(setup, CALLER_TONE_HZ, TONE_PEAK_DBFS))
            offer = caller.wait_for(lambda r: r["event"] == "offer", 10, "its offer")["sdp"]
            # What the media library's parser refuses in webrtcbin's offer:
            # a=ssrc's msid with the '@' of its stream id.
            self.assertRegex(offer, re.compile(r"^a=ssrc:\d+ msid:\S*@", re.M))
            # webrtcbin may report completed without connected first.
            caller.wait_for(lambda r: r["event"] == "ice"
                            and r["state"] in ("connected", "completed"), 20, "ICE connected")
            setup.db.wait_for_write("running", 5)
            time.sleep(CALL_S)

            frequency, level = tone_at_end(caller.received_audio())
            self.assertAlmostEqual(frequency, DEVICE_TONE_HZ, delta=5,
                                   msg="the device's tone at the caller")
            self.assertAlmostEqual(level, sine_rms_dbfs(TONE_PEAK_DBFS),
                                   delta=TONE_LEVEL_TOLERANCE_DB,
                                   msg="the device's tone at the caller")
            self.assertEqual(caller.of_event("closed"), [], "the websocket during the call")
            call_checks.end_by_status_idle(setup)
            device.stop()
            frequency, level = tone_at_end(read_wav(device.recording))
            self.assertAlmostEqual(frequency, CALLER_TONE_HZ, delta=5,
                                   msg="the caller's tone at the device")
            self.assertAlmostEqual(level, sine_rms_dbfs(TONE_PEAK_DBFS),
                                   delta=TONE_LEVEL_TOLERANCE_DB,
                                   msg="the caller's tone at the device")


if __name__ == "__main__":
    unittest.main()
