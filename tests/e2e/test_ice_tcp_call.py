"""Calls over ICE-TCP: headless Chromium on a link that carries no UDP
(harness/tcp_only_network.py) reaches the gateway's passive TCP candidates;
its connection is one of the candidates the call learns from checks; the
call moves to UDP once the link carries it; and crowds of connections to
that port leave such a call, and the process, as they were.

The device is the in-process simulator sending a 1 kHz tone and recording
the gateway's datagrams; Chromium's fake microphone plays 440 Hz. Attackers
connect to the port from loopback addresses of the gateway's namespace,
never from the browser's.
"""

import os
import re
import socket
import statistics
import struct
import threading
import time
import unittest

from audio_analysis import decode_frames, dominant_frequency
from browser import BrowserCall
from callsetup import CallSetup
from connection_crowd import Crowd
from device import DeviceSimulator, read_frames
from device_link import frame_of
from process_usage import open_descriptors, rss_kib
from stun_flood import browser_check
from tcp_only_network import TcpOnlyNetwork
import call_checks
import tcp_only_network

BROWSER_TONE_HZ = 440.0
DEVICE_TONE_HZ = 1000.0
DEVICE_STREAM = os.path.join(os.environ.get("PEERGATE_TESTDATA_DIR", ""),
                             "celt081", "streams", "sine1k_m6.a.bit")
WINDOW_S = 4.0
# The gate's bounds (gateway/peer/ice_tcp_gate.h): connections waiting for
# their first check, and how long each may wait.
MAX_HELD = 32
CHECK_DEADLINE_S = 5.0
# The remote candidates a call takes that it learned from checks, UDP and
# TCP alike (gateway/peer/remote_candidate_budget.h).
MAX_LEARNED = 10
BINDING_SUCCESS = 0x0101
# A crowd lasts past the deadline, so that the gateway closes what it held
# from the start. (mode, connections, source addresses): one within the
# bounds, each connection kept waiting for its check until the deadline,
# and one far beyond them, each opened again as soon as it is closed.
CROWD_S = CHECK_DEADLINE_S + 3.0
CROWDS = [("trickle", 24, 8), ("idle-tcp", 400, 64)]
# Beyond the descriptors of the call before the crowd: those it holds, and
# a few the library opens and closes on its own meanwhile.
DESCRIPTOR_SLACK = 8
RSS_GROWTH_KIB = 8 << 10
# The sanitizer build keeps what is freed in a quarantine of its own (up to
# 256 MiB), so its RSS says nothing about what the gateway holds.
SANITIZED = os.environ.get("PEERGATE_SANITIZED") == "1"


def celtframe_binary():
    binary = os.environ.get("CELTFRAME_BINARY", "")
    if not os.access(binary, os.X_OK):
        raise RuntimeError("CELTFRAME_BINARY is not set to the celtframe program")
    return binary


@unittest.skipUnless(tcp_only_network.available(), "needs nftables")
class IceTcpCallTest(unittest.TestCase):

    def bring_up(self, setup):
        device = DeviceSimulator(setup.namespaces, setup.audio_port)
        device.send_frames(read_frames(DEVICE_STREAM))
        setup.adopt(device)
        network = setup.adopt(TcpOnlyNetwork(setup))
        setup.gateway.start()
        setup.db.wait_for_write("ready", 5)
        browser = setup.adopt(BrowserCall(setup, tone_hz=BROWSER_TONE_HZ, ns=network.browser_ns,
                                          ws=network.ws_url))
        browser.wait_ice("connected", 30)
        setup.db.wait_for_write("running", 5)
        return network, device, browser

    def check_audio(self, setup, device, browser, since, until, protocol="tcp"):
        """Both ways over [since, until] (time.time()): the device's 100
        datagrams a second carrying the browser's tone, the browser's 50
        packets a second carrying the device's, over a path of `protocol`."""
        datagrams = device.datagrams_between(since, until)
        self.assertAlmostEqual(len(datagrams) / (until - since), 100, delta=3)
        pcm = decode_frames(celtframe_binary(), [frame_of(payload) for _, payload in datagrams],
                            setup.workdir)
        frequency, level = dominant_frequency(pcm[len(pcm) // 2:])
        self.assertAlmostEqual(frequency, BROWSER_TONE_HZ, delta=5,
                               msg="tone at the device (rms %.3f)" % level)
        reports = [r for r in browser.page.of_kind("audio")
                   if since * 1000 <= r["at"] <= until * 1000 and "packetsReceived" in r
                   and "remote" in r]
        self.assertGreaterEqual(len(reports), 4)
        rate = ((reports[-1]["packetsReceived"] - reports[0]["packetsReceived"])
                / ((reports[-1]["at"] - reports[0]["at"]) / 1000))
        self.assertAlmostEqual(rate, 50, delta=3, msg="packets a second to the browser")
        self.assertAlmostEqual(statistics.median(r["remote"]["freq"] for r in reports),
                               DEVICE_TONE_HZ, delta=10, msg="the device's tone in the browser")
        self.assertEqual(reports[-1]["path"]["protocol"], protocol, reports[-1]["path"])

    def test_browser_without_udp_calls_over_ice_tcp(self):
        with CallSetup(self.id(), log="warning") as setup:
            network, device, browser = self.bring_up(setup)
            self.assertTrue(self.passive_tcp_ports(browser, network.gateway_side_ip),
                            "the gateway sent no passive TCP candidate")
            time.sleep(2.0)
            started = time.time()
            time.sleep(WINDOW_S)
            self.check_audio(setup, device, browser, started, time.time())
            call_checks.end_by_status_idle(setup)

    def test_a_call_over_ice_tcp_moves_to_udp_once_udp_gets_through(self):
        with CallSetup(self.id(), log="warning") as setup:
            network, device, browser = self.bring_up(setup)
            network.let_udp_through()
            opened = time.time()
            browser.page.wait_for(lambda r: r.get("kind") == "audio"
                                  and r.get("path", {}).get("protocol") == "udp", 15,
                                  "the browser's move to a UDP path", since=1000 * opened)
            started = time.time()
            time.sleep(WINDOW_S)
            self.check_audio(setup, device, browser, started, time.time(), protocol="udp")
            call_checks.end_by_status_idle(setup)

    def test_the_browsers_ice_tcp_connection_is_a_learned_candidate_of_the_call(self):
        """Chromium's connection counts among the candidates the call learned
        from checks: of connections from other source ports, each with a
        valid check, the call takes only the rest of their share and closes
        the others at once."""
        with CallSetup(self.id(), log="warning") as setup:
            network, device, browser = self.bring_up(setup)
            port = self.passive_tcp_ports(browser, network.gateway_side_ip)[0]
            check = browser_check(browser)
            answered = []
            with setup.namespaces.entered(setup.namespaces.gateway_ns):
                connections = [socket.create_connection(
                    (network.gateway_side_ip, port), timeout=5,
                    source_address=("127.0.0.%d" % (number + 2), 0))
                    for number in range(MAX_LEARNED)]
            try:
                for connection in connections:
                    connection.sendall(struct.pack("!H", len(check)) + check)
                    reply = connection.recv(4, socket.MSG_WAITALL)  # b"" once closed
                    answered.append(len(reply) == 4
                                    and struct.unpack("!H", reply[2:])[0] == BINDING_SUCCESS)
            finally:
                for connection in connections:
                    connection.close()
            self.assertEqual(answered, [True] * (MAX_LEARNED - 1) + [False])
            self.assertEqual([status for status, _ in setup.db.status_writes()][-1], "running")
            call_checks.end_by_status_idle(setup)

    def test_crowds_on_the_ice_tcp_port_leave_the_call_and_the_process_bounded(self):
        with CallSetup(self.id(), log="warning") as setup:
            network, device, browser = self.bring_up(setup)
            port = self.passive_tcp_ports(browser, network.gateway_side_ip)[0]
            time.sleep(2.0)
            pid = setup.gateway.process.pid
            descriptors, rss = open_descriptors(pid), rss_kib(pid)
            for mode, connections, sources in CROWDS:
                with self.subTest(mode=mode, connections=connections):
                    sampler = Sampler(pid)
                    with Crowd(mode, network.gateway_side_ip, port, connections,
                               sources) as crowd:
                        started = time.time()
                        time.sleep(CROWD_S)
                        ended = time.time()
                    sampler.stop()
                    summary = crowd.summary
                    self.assertGreaterEqual(summary["closed_by_server"], connections, summary)
                    self.assertLess(summary["longest_kept_s"], CHECK_DEADLINE_S + 1.5, summary)
                    if connections <= MAX_HELD:
                        self.assertGreater(summary["median_kept_s"], CHECK_DEADLINE_S - 0.5,
                                           summary)
                    self.assertLessEqual(max(sampler.descriptors),
                                         descriptors + MAX_HELD + DESCRIPTOR_SLACK)
                    if not SANITIZED:
                        self.assertLess(max(sampler.rss_kib), rss + RSS_GROWTH_KIB)
                    self.check_audio(setup, device, browser, started, ended)
            self.assertEqual([status for status, _ in setup.db.status_writes()][-1], "running")
            call_checks.end_by_status_idle(setup)

    @staticmethod
    def passive_tcp_ports(browser, address):
        """The ports of the gateway's passive TCP candidates on `address`,
        from its candidate messages."""
        return [int(port) for text in browser.messages() for port in re.findall(
            r"candidate:\S+ 1 tcp \d+ %s (\d+) typ host tcptype passive" % re.escape(address),
            text, re.I)]


class Sampler:
    """The descriptors and RSS of a process every 100 ms until stop()."""

    def __init__(self, pid):
        self.pid = pid
        self.descriptors, self.rss_kib = [], []
        self._done = threading.Event()
        self._thread = threading.Thread(target=self._sample, daemon=True)
        self._thread.start()

    def _sample(self):
        while not self._done.wait(0.1):
            self.descriptors.append(open_descriptors(self.pid))
            self.rss_kib.append(rss_kib(self.pid))

    def stop(self):
        self._done.set()
        self._thread.join(2)


if __name__ == "__main__":
    unittest.main()
