#!/usr/bin/python3
"""The bare call loop and its peer over loopback: every packet of one side
arrives whole and authenticated at the other, at the rates of the packet
times, with either SRTP suite; a peer on another suite is refused.

  bare_call_test.py BARE_CALL_BINARY [unittest args]
"""

import json
import os
import random
import subprocess
import sys
import time
import unittest

LOOP_SECONDS, PEER_SECONDS = 2, 1


class BareCallTest(unittest.TestCase):
    def run_call(self, loop_flags, peer_flags):
        """Both programs' counter lines; the peer runs inside the loop's run."""
        peer_binary = os.path.join(os.path.dirname(BINARY), "bare_call_peer")
        data = os.environ["PEERGATE_TESTDATA_DIR"]
        for _ in range(5):  # another base port if one of the four is taken
            plan = ["--base-port", str(random.randrange(20000, 60000, 4))]
            loop = subprocess.Popen([BINARY, *plan, "--seconds", str(LOOP_SECONDS), *loop_flags],
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            if loop.stdout.readline().strip() == "ready":
                break
            loop.wait()
        else:
            self.fail("bare_call did not start: %s" % loop.stderr.read())
        peer = subprocess.run(
            [peer_binary, *plan, "--seconds", str(PEER_SECONDS), *peer_flags,
             "--speech", os.path.join(data, "celt081", "input", "speech.s16"),
             "--device-frames", os.path.join(data, "celt081", "streams", "speech.a.bit")],
            capture_output=True, text=True, timeout=30)
        output, errors = loop.communicate(timeout=30)
        self.assertEqual(peer.returncode, 0, peer.stderr)
        self.assertEqual(loop.returncode, 0, errors)
        return json.loads(output.splitlines()[-1]), json.loads(peer.stdout.splitlines()[-1])

    def test_media_crosses_both_ways(self):
        for srtp, ptime, play_clock in [("aes-cm", "10", "timer"), ("aes-gcm", "20", "timer"),
                                        ("none", "20", "device")]:
            with self.subTest(srtp=srtp, ptime=ptime, play_clock=play_clock):
                loop, peer = self.run_call(
                    ["--srtp", srtp, "--opus-ptime", ptime, "--play-clock", play_clock],
                    ["--srtp", srtp])
                self.assertGreater(peer["device_datagrams_sent"], 80)
                self.assertEqual(loop["device_datagrams"], peer["device_datagrams_sent"])
                self.assertEqual(loop["browser_packets"], peer["browser_packets_sent"])
                frames_per_packet = int(ptime) // 10
                self.assertEqual(loop["packets_to_browser"],
                                 loop["device_datagrams"] // frames_per_packet)
                # The answer to the peer's last datagram may come after it stopped.
                self.assertIn(loop["packets_to_browser"] - peer["browser_packets_received"], (0, 1))
                for count in ("browser_rejected", "device_rejected", "send_failures"):
                    self.assertEqual(loop[count], 0, count)
                for count in ("browser_packets_rejected", "device_datagrams_rejected",
                              "send_failures"):
                    self.assertEqual(peer[count], 0, count)
                if play_clock == "device":
                    self.assertEqual(loop["datagrams_to_device"], loop["device_datagrams"])
                else:
                    self.assertAlmostEqual(loop["datagrams_to_device"], 100 * LOOP_SECONDS,
                                           delta=5)
                self.assertGreater(peer["device_datagrams_received"], 80)

    def test_packets_of_another_suite_are_refused_and_counted(self):
        loop, peer = self.run_call(["--srtp", "aes-gcm"], ["--srtp", "aes-cm"])
        self.assertGreater(loop["browser_packets"], 40)
        self.assertEqual(loop["browser_rejected"], loop["browser_packets"])
        self.assertEqual(peer["browser_packets_rejected"], peer["browser_packets_received"])
        self.assertEqual(loop["device_rejected"], 0)


if __name__ == "__main__":
    if len(sys.argv) < 2 or not os.access(sys.argv[1], os.X_OK):
        sys.exit("usage: %s BARE_CALL_BINARY [unittest args]" % sys.argv[0])
    BINARY = sys.argv.pop(1)
    unittest.main()
