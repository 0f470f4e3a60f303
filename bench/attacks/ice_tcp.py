"""Crowds of connections to the call's ICE-TCP port (the gateway's passive
TCP candidate on the browser's link) during a call that runs over it:
Chromium on a link that drops every UDP packet
(tests/harness/tcp_only_network.py), and attackers from loopback addresses
of the gateway's namespace with silent connections or ones that trickle a
byte a second, each opened again as soon as the gateway closes it, or with
new connections that each bring a valid check (the ICE password known). (A call
whose UDP connects at once has no such port: the media library stops
gathering before its TCP candidates.)"""

import collections
import re
import selectors
import socket
import struct
import threading
import time

from browser import BrowserCall
import call_token
from connection_crowd import Crowd, source
from process_usage import open_descriptors
from stun_flood import browser_check
from tcp_only_network import TcpOnlyNetwork

from attacks.target import SECRET, Attack, run

BROWSER_TIMEOUT_S = 30
BINDING_SUCCESS = b"\x01\x01"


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


def on_the_ice_tcp_port(seconds, attacker):
    """An attack on the ICE-TCP port of a call that runs over it, for
    `seconds`: `attacker(target, browser, address, port)` carries it out
    from the gateway's namespace, asks for a fresh websocket while it lasts,
    and says in words what came of it."""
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
        started = time.time()
        with setup.namespaces.entered(setup.namespaces.gateway_ns):
            what = attacker(target, browser, network.gateway_side_ip, port)
        time.sleep(max(0.0, started + seconds - time.time()))
        ended = time.time()
        target.flood_ended()
        peak = descriptors.stop()
        stamps = [stamp for stamp, _ in target.device.datagrams_between(started, ended)]
        points = [started] + stamps + [ended]
        figures.device_dps = len(stamps) / (ended - started)
        figures.browser_fps = browser_packets_per_second(browser, started, ended)
        run(target.after_flood())
        return ("%s; gateway descriptors %d before, at most %d during; longest device gap "
                "%.2f s; %s"
                % (what, before, peak, max(later - earlier for earlier, later
                                             in zip(points, points[1:])), target.outcome()))
    return attack


def crowd(mode, count, sources, seconds):
    """Crowd's connections (connection_crowd.py) for `seconds`."""
    def attacker(target, browser, address, port):
        with Crowd(mode, address, port, count, sources) as running:
            started = time.time()
            run(target.fresh_websocket())
            time.sleep(max(0.0, started + seconds - time.time()))
        summary = running.summary
        return ("attacker held up to %d (%d opened, %d closed by the gateway, longest "
                "kept %s s)"
                % (summary["most_held"], summary["opened"], summary["closed_by_server"],
                   "-" if summary["longest_kept_s"] is None
                   else "%.1f" % summary["longest_kept_s"]))
    return attacker


def valid_checks(count, rate, sources):
    """`count` new connections, `rate` a second, from `sources` addresses,
    each sending a valid check at once and kept open; how many were
    answered, closed by the gateway, or neither a second after the last."""
    def attacker(target, browser, address, port):
        check = browser_check(browser)
        framed = struct.pack("!H", len(check)) + check
        chooser = selectors.DefaultSelector()
        outcome = {}
        failed = 0

        def collect(until):
            """The first replies, until `until` (time.monotonic())."""
            while time.monotonic() < until:
                for key, _ in chooser.select(until - time.monotonic()):
                    try:
                        reply = key.fileobj.recv(4)
                    except OSError:
                        reply = b""
                    if not reply:
                        outcome[key.fileobj] = "closed by the gateway"
                    elif reply[2:4] == BINDING_SUCCESS:
                        outcome[key.fileobj] = "answered"
                    chooser.unregister(key.fileobj)

        started = time.monotonic()
        for number in range(count):
            collect(started + number / rate)
            try:
                connection = socket.create_connection(
                    (address, port), timeout=2, source_address=(source(number % sources), 0))
                connection.sendall(framed)
            except OSError:
                failed += 1
                continue
            connection.setblocking(False)
            chooser.register(connection, selectors.EVENT_READ)
            outcome[connection] = "neither"
        collect(time.monotonic() + 1)
        run(target.fresh_websocket())
        for connection in outcome:
            connection.close()
        tally = collections.Counter(outcome.values())
        return ("%d connections with a valid check from new source ports: %d answered, %d "
                "closed by the gateway, %d neither, %d not opened"
                % (count, tally["answered"], tally["closed by the gateway"], tally["neither"],
                   failed))
    return attacker


def attacks(options):
    seconds = options.seconds + 7  # past the gateway's 5 s check deadline
    rows = [("20000 idle TCP connections to the ICE-TCP port from 64 addresses, reopened",
             crowd("idle-tcp", 20000, 64, seconds)),
            ("24 connections to the ICE-TCP port from 8 addresses trickling a byte a second",
             crowd("trickle", 24, 8, seconds)),
            ("2000 connections to the ICE-TCP port from 64 addresses trickling a byte a second",
             crowd("trickle", 2000, 64, seconds)),
            ("valid checks on 1000 new ICE-TCP connections from 8 addresses at 500/s, kept open",
             valid_checks(1000, 500, 8))]
    return [Attack(name, on_the_ice_tcp_port(seconds, attacker),
                   network=lambda setup: setup.adopt(TcpOnlyNetwork(setup)))
            for name, attacker in rows]
