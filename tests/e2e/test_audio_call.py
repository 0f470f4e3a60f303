"""Audio through a whole call: browser microphone -> peergate -> device, and
device -> peergate -> browser.

The device simulator sits in the device namespace on the call's device
address: it records the gateway's datagrams and sends a 1 kHz tone encoded
by the reference CELT 0.8.1 encoder. The browser's fake microphone plays a
440 Hz tone. Over a bad link the device is the devicesim program, losing and
delaying its datagrams.
"""

import math
import os
import statistics
import time
import unittest

from audio_analysis import decode_frames, dominant_frequency
from browser import BrowserCall
from callsetup import CallSetup
from device import DeviceSimulator, rate_and_deviation, read_frames
from device_link import DATAGRAM_BYTES, DATAGRAM_HEAD, FRAME_OFFSET, frame_of
from devicesim import DevicesimProcess
from log_lines import BRIDGE
from process_usage import task_samples
import call_checks

BROWSER_TONE_HZ = 440.0
DEVICE_TONE_HZ = 1000.0
DEVICE_STREAM = os.path.join(os.environ.get("PEERGATE_TESTDATA_DIR", ""),
                             "celt081", "streams", "sine1k_m6.a.bit")
WINDOW_S = 5.0
# The threads that wake for every frame or packet; any other wakes at most
# for timers and signalling. The encoder queue of the media library
# (AudioEncoder) is not among them: the encode runs on the bridge's thread.
BRIDGE_THREAD = "device_audio"
BUSY_THREADS = {BRIDGE_THREAD, "pc_net_worker"}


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
            pid = setup.gateway.process.pid
            threads_before = task_samples(pid)
            window_start = time.time()
            time.sleep(WINDOW_S)
            self.check_thread_wakeups(threads_before, task_samples(pid))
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

    def check_thread_wakeups(self, before, after):
        """One wake-up a frame on the bridge's thread, for both directions,
        none a frame elsewhere but on the media library's network thread
        (voluntary context switches over the window, per thread name)."""
        wakeups = {}
        for tid, (name, _, voluntary, _) in after.items():
            wakeups[name] = wakeups.get(name, 0) + voluntary - before.get(tid, (name, 0, 0, 0))[2]
        per_s = {name: count / WINDOW_S for name, count in wakeups.items()}
        # 100 a second; a wake-up for each direction would be 200.
        self.assertLess(per_s.get(BRIDGE_THREAD, 0), 150, per_s)
        busy = {name for name, rate in per_s.items() if rate >= 20}
        self.assertLessEqual(busy, BUSY_THREADS, per_s)

    def test_device_tone_over_a_link_that_loses_and_delays(self):
        """The Wi-Fi profile (5 % of the device's datagrams lost in runs of 1
        to 3, each delayed by up to 15 ms): the browser still hears the tone
        at its pitch, its level (every 10 ms, WebAudio) never more than 3 dB
        above the loss-free level and never more than 6 dB below it for
        longer than 20 ms. The loss-free level is the median of the window:
        with 5 % loss most windows are loss-free."""
        with CallSetup(self.id(), log="info") as setup:
            device = setup.adopt(DevicesimProcess(
                setup.namespaces, setup.audio_port, setup.workdir, "--tone", "1000",
                "--profile", "wifi", "--seed", "11"))
            setup.gateway.start()
            setup.db.wait_for_write("ready", 5)
            browser = setup.adopt(BrowserCall(setup, tone_hz=BROWSER_TONE_HZ, levels=1))
            browser.wait_ice("connected", 30)
            setup.db.wait_for_write("running", 5)
            # The capture queue settles on the jitter in its first seconds.
            time.sleep(4.0)
            since = time.time() * 1000
            time.sleep(WINDOW_S + 1.5)
            batches = sorted((r["first"], r["rms"]) for r in browser.page.of_kind("levels")
                             if r["at"] >= since)
            self.assertGreaterEqual(len(batches), WINDOW_S, "level batches from the page")
            levels = [20 * math.log10(max(rms, 1e-6)) for _, batch in batches for rms in batch]
            steady = statistics.median(levels)
            self.assertGreater(steady, -30, "the tone's level in the browser")
            self.assertLessEqual(max(levels), steady + 3,
                                 "loudest 10 ms against the loss-free %.1f dB" % steady)
            low_run = longest = 0
            for level in levels:
                low_run = low_run + 1 if level < steady - 6 else 0
                longest = max(longest, low_run)
            self.assertLessEqual(longest, 2, "10 ms windows in a row 6 dB down")
            heard = [r["remote"]["freq"] for r in browser.page.of_kind("audio")
                     if "remote" in r and r["at"] >= since]
            self.assertAlmostEqual(statistics.median(heard), DEVICE_TONE_HZ, delta=10)

            call_checks.end_by_status_idle(setup)
            output = device.stop()
            # The link lost what devicesim says it lost, and the bridge
            # concealed in its place.
            lost = int(output.split(" lost ")[-1].split()[0])
            self.assertGreater(lost, 0, output)
            summary = [line for line in setup.gateway.log().splitlines()
                       if BRIDGE.kCaptureSummary in line]
            self.assertEqual(len(summary), 1, setup.gateway.log_tail(20))
            concealed = int(summary[0].split(" concealed ")[1].split()[0])
            self.assertGreaterEqual(concealed, lost // 2, summary[0])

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
