"""The call's statistics file and summary line, against what the device
simulator counted, in a real Chromium call.

The gateway runs with PEERGATE_STATS_DIR set; devicesim plays the IP device
(a tone to the gateway, --stats), and strays reach the audio port from
another address and from the device's with the wrong size. The file is read
with the Prometheus client library's own parser and checked with promtool
(Debian's prometheus package), during the call and after its end, when it
holds the call's last counters.
"""

import os
import re
import socket
import subprocess
import time
import unittest

from prometheus_client.parser import text_string_to_metric_families

from browser import BrowserCall
from callsetup import CallSetup
from devicesim import DevicesimProcess, devicesim_binary
from log_lines import GATEWAY, gateway_texts
from project_version import project_version
import call_checks

CALL_ID = 42
FILE_NAME = "peergate_call_%d.prom" % CALL_ID
REFRESH_S = 5.0
STRAYS_FROM_ELSEWHERE = 3
STRAYS_OF_WRONG_SIZE = 5


def read_samples(path):
    """{(sample name, labels without call): value}; every sample must carry
    the call's label."""
    with open(path) as source:
        text = source.read()
    samples = {}
    for family in text_string_to_metric_families(text):
        for sample in family.samples:
            labels = dict(sample.labels)
            if labels.pop("call", None) != str(CALL_ID):
                raise AssertionError("sample without the call's label: %r" % (sample,))
            samples[(sample.name, tuple(sorted(labels.items())))] = sample.value
    return samples


def wait_for_new_file(path, after, timeout):
    """The statistics of the first write of `path` after time `after`."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        try:
            if os.stat(path).st_mtime > after:
                return read_samples(path)
        except FileNotFoundError:
            pass
        time.sleep(0.05)
    raise AssertionError("%s not written within %.1f s" % (path, timeout))


def send_strays(namespaces, port):
    """Datagrams the gateway must drop: 48 bytes from an address that is
    not the device's, and short ones from the device's own address."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as elsewhere:
        for _ in range(STRAYS_FROM_ELSEWHERE):
            elsewhere.sendto(bytes(48), (namespaces.gateway_ip, port))
    with namespaces.entered(namespaces.device_ns):
        device = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    with device:
        device.bind((namespaces.device_ip, 0))
        for _ in range(STRAYS_OF_WRONG_SIZE):
            device.sendto(bytes(20), (namespaces.gateway_ip, port))


def check_with_promtool(test, path):
    """promtool's own check of names, types and help texts: nothing to say."""
    with open(path, "rb") as source:
        checked = subprocess.run(["promtool", "check", "metrics"], stdin=source,
                                 capture_output=True, text=True)
    test.assertEqual((checked.returncode, checked.stdout, checked.stderr), (0, "", ""))


def devicesim_totals(output):
    match = re.search(r"in total received (\d+) bad (\d+) dropped (\d+) sent (\d+)", output)
    if not match:
        raise AssertionError("no totals in devicesim's output:\n" + output)
    return dict(zip(("received", "bad", "dropped", "sent"), map(int, match.groups())))


class CallStatisticsTest(unittest.TestCase):

    def test_statistics_file_counts_what_the_device_counted(self):
        with CallSetup(self.id(), call_id=CALL_ID) as setup:
            stats_dir = os.path.join(setup.workdir, "textfile")
            os.mkdir(stats_dir)
            setup.gateway.env["PEERGATE_STATS_DIR"] = stats_dir
            path = os.path.join(stats_dir, FILE_NAME)
            setup.gateway.start()
            setup.db.wait_for_write("ready", 5)
            browser = setup.adopt(BrowserCall(setup))
            browser.wait_ice("connected", 30)
            setup.db.wait_for_write("running", 5)

            # The device starts once the gateway listens, so that every
            # datagram it sends arrives, and stops before the next write.
            time.sleep(0.5)
            device = DevicesimProcess(setup.namespaces, setup.audio_port, setup.workdir,
                                      "--tone", "1000", "--stats")
            with device:
                time.sleep(0.5)
                send_strays(setup.namespaces, setup.audio_port)
                time.sleep(3.0)
                totals = devicesim_totals(device.stop())
            stopped = time.time()
            samples = wait_for_new_file(path, stopped, REFRESH_S + 1.5)

            def value(name, **labels):
                return samples[(name, tuple(sorted(labels.items())))]

            check_with_promtool(self, path)
            self.assertEqual(value("peergate_call_state", state="running"), 1)
            self.assertEqual(value("peergate_call_state", state="ready"), 0)
            self.assertEqual(value("peergate_call_ended"), 0)
            self.assertEqual([labels for (name, labels) in samples
                              if name == "peergate_build_info"],
                             [(("version", project_version()),)])
            self.assertEqual(value("peergate_play_underruns_total"),
                             value("peergate_play_send_lateness_seconds_bucket", le="+Inf")
                             - value("peergate_play_send_lateness_seconds_bucket", le="0.01"))

            # From the device: every datagram it sent, and the strays, each
            # counted once with its reason.
            self.assertGreater(totals["sent"], 300)
            self.assertEqual(value("peergate_device_datagrams_received_total"),
                             totals["sent"] + STRAYS_FROM_ELSEWHERE + STRAYS_OF_WRONG_SIZE)
            self.assertEqual(value("peergate_device_datagrams_dropped_total",
                                   reason="wrong_sender"), STRAYS_FROM_ELSEWHERE)
            self.assertEqual(value("peergate_device_datagrams_dropped_total",
                                   reason="wrong_size"), STRAYS_OF_WRONG_SIZE)
            # Each of the device's frames reached the capture clock, and
            # each of its ticks found some depth.
            self.assertEqual(value("peergate_capture_frames_received_total"), totals["sent"])
            ticks = sum(value("peergate_capture_queue_depth_ticks_total", depth=str(depth))
                        for depth in range(5))
            self.assertGreater(ticks, totals["sent"] * 0.9)
            # To the device: all it got was sent, good, and nothing failed;
            # the gateway sends from before the device listened.
            self.assertEqual(totals["bad"], 0)
            self.assertEqual(totals["dropped"], 0)
            sent = value("peergate_device_datagrams_sent_total")
            self.assertGreaterEqual(sent, totals["received"])
            self.assertGreater(totals["received"], 300)
            self.assertEqual(value("peergate_device_send_errors_total"), 0)
            self.assertEqual(value("peergate_play_send_lateness_seconds_count"), sent)
            self.assertEqual(value("peergate_play_send_lateness_seconds_bucket", le="+Inf"), sent)
            # The RTP both ways: the browser's microphone, and the device's
            # tone toward the browser.
            for direction in ("to_browser", "from_browser"):
                packets = value("peergate_rtp_packets_total", direction=direction)
                self.assertGreater(packets, 100, direction)
                self.assertGreater(value("peergate_rtp_bytes_total", direction=direction),
                                   packets, direction)
            self.assertEqual(value("peergate_rtp_packets_lost", direction="from_browser"), 0)
            self.assertLess(value("peergate_rtp_jitter_seconds", direction="from_browser"), 0.05)
            self.assertLess(value("peergate_round_trip_time_seconds"), 0.1)
            pair = [labels for (name, labels) in samples
                    if name == "peergate_selected_candidate_pair_info"]
            self.assertEqual(len(pair), 1)
            self.assertTrue(dict(pair[0])["local"].startswith(setup.namespaces.gateway_ip + ":"))

            call_checks.end_by_status_idle(setup)
            # Kept for the scrapes after the end, with the summary's counters,
            # and nothing else left behind.
            self.assertEqual(os.listdir(stats_dir), [FILE_NAME])
            check_with_promtool(self, path)
            final = read_samples(path)
            self.assertEqual(final[("peergate_call_ended", ())], 1)
            summary = [text for text in gateway_texts(setup.gateway.log())
                       if text.startswith(GATEWAY.kCallSummary)]
            self.assertEqual(len(summary), 1)
            final_sent = int(re.search(r"peergate_device_datagrams_sent_total=(\d+)",
                                       summary[0]).group(1))
            self.assertGreaterEqual(final_sent, sent)
            self.assertEqual(final[("peergate_device_datagrams_sent_total", ())], final_sent)
            self.assertIn("peergate_device_datagrams_received_total=%d"
                          % value("peergate_device_datagrams_received_total"), summary[0])

    def test_same_host_simulator_sees_the_gateways_own_datagrams_as_wrong_sender(self):
        """The operator's guide's same-host set-up: the simulator on
        127.0.0.2 beside the gateway. What the gateway sends it comes back
        to the gateway's own audio port from 127.0.0.1, each datagram once,
        and the simulator's frames still all arrive."""
        with CallSetup(self.id(), call_id=CALL_ID) as setup:
            setup.db.sql("UPDATE DeviceStatus SET IpAddress = '127.0.0.2';")
            stats_dir = os.path.join(setup.workdir, "textfile")
            os.mkdir(stats_dir)
            setup.gateway.env["PEERGATE_STATS_DIR"] = stats_dir
            setup.gateway.start()
            setup.db.wait_for_write("ready", 5)
            ns = setup.namespaces
            device = subprocess.Popen(
                ns.exec_prefix(ns.gateway_ns) + [
                    devicesim_binary(), "--gateway", "127.0.0.1:%d" % setup.audio_port,
                    "--share-host", "--bind", "127.0.0.2", "--echo"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                setup.adopt(BrowserCall(setup)).wait_ice("connected", 30)
                setup.db.wait_for_write("running", 5)
                time.sleep(3.0)
                samples = wait_for_new_file(os.path.join(stats_dir, FILE_NAME), time.time(),
                                            REFRESH_S + 1.5)
            finally:
                device.terminate()
                device.wait(5)

            def value(name, **labels):
                return samples[(name, tuple(sorted(labels.items())))]

            sent = value("peergate_device_datagrams_sent_total")
            echoed = value("peergate_capture_frames_received_total")
            self.assertGreater(sent, 300)
            # The counters are read one after another while the datagrams go
            # on: those of the last few tens of milliseconds may be on their
            # way.
            in_flight = 0.05 * sent
            self.assertAlmostEqual(value("peergate_device_datagrams_dropped_total",
                                         reason="wrong_sender"), sent, delta=in_flight)
            self.assertAlmostEqual(echoed, sent, delta=in_flight)


if __name__ == "__main__":
    unittest.main()
