"""Crowds of connections to the call's ICE-TCP port (the gateway's passive
TCP candidate on the browser's link) during a call that runs over it:
Chromium on a link that drops every UDP packet
(tests/harness/tcp_only_network.py), and attackers from loopback addresses
of the gateway's namespace with silent connections or ones that trickle a
byte a second, each opened again as soon as the gateway closes it. (A call
whose UDP connects at once has no such port: the media library stops
gathering before its TCP candidates.)"""

import re
import threading
import time

from browser import BrowserCall
import call_token
from connection_crowd import Crowd
from process_usage import open_descriptors
from tcp_only_network import TcpOnlyNetwork

from attacks.target import SECRET, Attack, run

BROWSER_TIMEOUT_S = 30


def passive_tcp_port(browser, address):
    """The port of the gateway's passive TCP candidate on `address`, from
    its candidate messages."""
    for text in browser.messages():
        found = re.search(r"candidate:\S+ 1 tcp \d+ %s (\d+) typ host tcptype passive"
                          % re.escape(address), text, re.I)
        if found:
            return int(found.group(1))
    raise AssertionError("the gateway sent no passive TCP candidate on %s" % address)


class DescriptorPeak:
    """The most descriptors a process held, sampled every 50 ms until stop()."""

    def __init__(self, pid):
        self.pid, self.peak = pid, 0
        self._done = threading.Event()
        self._thread = threading.Thread(target=self._sample, daemon=True)
        self._thread.start()

    def _sample(self):
        while not self._done.wait(0.05):
            try:
                self.peak = max(self.peak, open_descriptors(self.pid))
            except FileNotFoundError:
                return  # it has ended

    def stop(self):
        self._done.set()
        self._thread.join(2)
        return self.peak


def browser_packets_per_second(browser, since, until):
    """The RTP packets a second that the browser received over [since,
    until] (time.time()), from the page's reports."""
    reports = [r for r in browser.page.of_kind("audio")
               if since * 1000 <= r["at"] <= until * 1000 and "packetsReceived" in r]
    if len(reports) < 2:
        return 0.0
    return ((reports[-1]["packetsReceived"] - reports[0]["packetsReceived"])
            / ((reports[-1]["at"] - reports[0]["at"]) / 1000))


def crowd_on_the_ice_tcp_port(mode, count, sources, seconds):
    def attack(target):
        setup, network, figures = target.setup, target.network, target.figures
        url = network.ws_url + "?" + call_token.query(SECRET, setup.call_id)
        browser = setup.adopt(BrowserCall(setup, ns=network.browser_ns, ws=url))
        browser.wait_ice("connected", BROWSER_TIMEOUT_S)
        setup.db.wait_for_write("running", 5)
        port = passive_tcp_port(browser, network.gateway_side_ip)
        time.sleep(1.0)
        before = open_descriptors(target.pid)
        descriptors = DescriptorPeak(target.pid)
        with Crowd(mode, network.gateway_side_ip, port, count, sources) as crowd:
            started = time.time()
            run(target.fresh_websocket())
            time.sleep(max(0.0, started + seconds - time.time()))
            ended = time.time()
        target.flood_ended()
        peak = descriptors.stop()
        stamps = [stamp for stamp, _ in target.device.datagrams_between(started, ended)]
        points = [started] + stamps + [ended]
        figures.device_dps = len(stamps) / (ended - started)
        figures.browser_fps = browser_packets_per_second(browser, started, ended)
        run(target.after_flood())
        summary = crowd.summary
        return ("attacker held up to %d (%d opened, %d closed by the gateway, longest kept "
                "%s s); gateway descriptors %d before, at most %d during; longest device gap "
                "%.2f s; %s"
                % (summary["most_held"], summary["opened"], summary["closed_by_server"],
                   "-" if summary["longest_kept_s"] is None
                   else "%.1f" % summary["longest_kept_s"], before, peak,
                   max(later - earlier for earlier, later in zip(points, points[1:])),
                   target.outcome()))
    return attack


def attacks(options):
    seconds = options.seconds + 7  # past the gateway's 5 s check deadline
    rows = [("20000 idle TCP connections to the ICE-TCP port from 64 addresses, reopened",
             "idle-tcp", 20000, 64),
            ("24 connections to the ICE-TCP port from 8 addresses trickling a byte a second",
             "trickle", 24, 8),
            ("2000 connections to the ICE-TCP port from 64 addresses trickling a byte a second",
             "trickle", 2000, 64)]
    return [Attack(name, crowd_on_the_ice_tcp_port(mode, count, sources, seconds),
                   network=lambda setup: setup.adopt(TcpOnlyNetwork(setup)))
            for name, mode, count, sources in rows]
