"""Calls from a browser that is not on the gateway's network: behind a
masquerading router that lets through to the gateway's host only the
websocket's TCP port, so that no UDP and no ICE-TCP reaches it directly,
with Debian's coturn as the TURN server both can reach (see
harness/relayed_network.py).

Chromium plays a 440 Hz tone; devicesim sends a 1 kHz one and records what
the gateway sends. The page gets its ICE servers from its URL, the gateway
from PEERGATE_ICE_SERVERS.
"""

import contextlib
import json
import os
import re
import statistics
import time
import unittest

from audio_analysis import tone_at_end
from audio_files import read_wav
from browser import BrowserCall
from callsetup import CallSetup
from devicesim import DevicesimProcess
from relayed_network import RelayedNetwork, TurnServer
import call_checks
import relayed_network

BROWSER_TONE_HZ = 440.0
DEVICE_TONE_HZ = 1000.0
CALL_S = 5.0
# Without a relay: the browser keeps checking (Chromium does not give up
# for minutes); this long without a connection shows that no direct path
# is left.
NO_RELAY_WAIT_S = 10.0
TURN_SECRET = "the secret the TURN server shares"
GATEWAY_USER = ("gateway", "gateway's password")
BROWSER_USER = ("browser", "browser's password")


def secret_file(workdir, name, contents):
    path = os.path.join(workdir, name)
    with open(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as out:
        out.write(contents + "\n")
    return path


@unittest.skipUnless(relayed_network.available(), "needs Debian's coturn and nftables")
class TurnCallTest(unittest.TestCase):

    @contextlib.contextmanager
    def call(self, turn_users, gateway_env, browser_ice):
        """A call through the relayed network; `gateway_env` and
        `browser_ice` (the page's RTCIceServer list) are functions of the
        TURN server and the setup's directory. Gives the setup, the browser
        call, the device and the TURN server, the call under way; a failure
        inside shows their logs."""
        with CallSetup(self.id(), log="info") as setup:
            yield self.start_call(setup, turn_users, gateway_env, browser_ice)

    def start_call(self, setup, turn_users, gateway_env, browser_ice):
        network = setup.adopt(RelayedNetwork(setup))
        turn = setup.adopt(TurnServer(network, setup.workdir, secret=None if turn_users else
                                      TURN_SECRET, users=turn_users))
        device = setup.adopt(DevicesimProcess(setup.namespaces, setup.audio_port, setup.workdir,
                                              "--tone", str(DEVICE_TONE_HZ), record=True))
        setup.gateway.env.update(gateway_env(turn, setup.workdir))
        setup.gateway.env["PEERGATE_STATS_DIR"] = setup.workdir
        setup.gateway.start()
        setup.db.wait_for_write("ready", 5)
        browser = setup.adopt(BrowserCall(setup, tone_hz=BROWSER_TONE_HZ, ns=network.browser_ns,
                                          ws=network.ws_url, ice=json.dumps(browser_ice(turn))))
        return setup, browser, device, turn

    def check_relayed_call(self, setup, browser, device, turn, relayed_by):
        """Running, audio both ways, over a path whose candidate at
        `relayed_by`'s end ('gateway' or 'browser') is relayed: as that
        side's own statistics show it (the browser's: of type relay; the
        gateway's: on the TURN server's address, whichever type the library
        gives a relayed candidate that a check found first)."""
        browser.wait_ice("connected", 20)
        setup.db.wait_for_write("running", 5)
        since = time.time() * 1000
        time.sleep(CALL_S)
        audio = [r for r in browser.page.of_kind("audio") if r["at"] >= since and "remote" in r]
        self.assertGreaterEqual(len(audio), 5)
        self.assertAlmostEqual(statistics.median(r["remote"]["freq"] for r in audio),
                               DEVICE_TONE_HZ, delta=10, msg="the device's tone in the browser")
        self.assertGreater(statistics.median(r["remote"]["rms"] for r in audio), 0.05)
        if relayed_by == "browser":
            self.assertEqual(audio[-1]["path"]["local"], "relay", audio[-1]["path"])
        else:
            self.assertRegex(self.statistics_text(setup),
                             r'peergate_selected_candidate_pair_info\{[^}]*local="%s:'
                             % re.escape(turn.network.turn_ip))
        call_checks.end_by_status_idle(setup)
        device.stop()
        frequency, level = tone_at_end(read_wav(device.recording), seconds=3.0)
        self.assertAlmostEqual(frequency, BROWSER_TONE_HZ, delta=5,
                               msg="the browser's tone at the device")
        self.assertGreater(level, -30, "the browser's tone at the device")

    @staticmethod
    def statistics_text(setup):
        """The gateway's statistics file, once it names the candidate pair
        (it is written every 5 s)."""
        path = os.path.join(setup.gateway.env["PEERGATE_STATS_DIR"],
                            "peergate_call_%d.prom" % setup.call_id)
        deadline = time.monotonic() + 7
        while True:
            text = open(path).read() if os.path.exists(path) else ""
            if "peergate_selected_candidate_pair_info" in text or time.monotonic() > deadline:
                return text
            time.sleep(0.2)

    def test_gateway_relay_with_time_limited_credentials_carries_the_call(self):
        # The browser knows only the STUN side of the server, so the path is
        # its reflexive address to the gateway's relay.
        with self.call(
                None,
                lambda turn, workdir: {
                    "PEERGATE_ICE_SERVERS": turn.url,
                    "PEERGATE_TURN_SECRET_FILE": secret_file(workdir, "turn-secret",
                                                             TURN_SECRET)},
                lambda turn: [{"urls": turn.stun_url}]) as (setup, browser, device, turn):
            self.check_relayed_call(setup, browser, device, turn, "gateway")
            self.assertTrue([text for text in browser.messages() if "typ relay" in text],
                            "the gateway sent no relayed candidate")

    def test_browser_relay_with_fixed_credentials_carries_the_call(self):
        with self.call(
                dict([GATEWAY_USER, BROWSER_USER]),
                lambda turn, workdir: {
                    "PEERGATE_ICE_SERVERS": turn.url,
                    "PEERGATE_TURN_USERNAME": GATEWAY_USER[0],
                    "PEERGATE_TURN_PASSWORD_FILE": secret_file(workdir, "turn-password",
                                                               GATEWAY_USER[1])},
                lambda turn: [{"urls": turn.url, "username": BROWSER_USER[0],
                               "credential": BROWSER_USER[1]}]) as (setup, browser, device, turn):
            self.check_relayed_call(setup, browser, device, turn, "browser")

    def test_without_a_relay_the_call_does_not_connect(self):
        # The control: with STUN alone on both sides, nothing gets through.
        with self.call(
                dict([GATEWAY_USER]),
                lambda turn, workdir: {"PEERGATE_ICE_SERVERS": turn.stun_url},
                lambda turn: [{"urls": turn.stun_url}]) as (setup, browser, _, _):
            browser.page.wait_for(lambda r: r.get("kind") == "offer_sent", 20, "the offer")
            time.sleep(NO_RELAY_WAIT_S)
            states = [r["state"] for r in browser.page.of_kind("ice")]
            self.assertNotIn("connected", states)
            self.assertEqual([status for status, _ in setup.db.status_writes()][-1], "ready")
            call_checks.end_by_status_idle(setup, expected_status="ready")


if __name__ == "__main__":
    unittest.main()
