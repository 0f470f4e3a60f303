"""Attacks on a call from other clients on the LAN, with call tokens on: an
aiortc peer plays the browser with a valid token; attackers connect from
other addresses (loopback ones of the browser's namespace). An attacker
without a token, or with the browser's token replayed, gets nothing: no
session, no message, no audio, and the browser's call comes up and stays
up. Crowds of connections without a token leave the browser room to make
its call.
"""

import asyncio
import contextlib
import ssl
import time
import unittest
from urllib.parse import urlsplit

import websockets

from aiortc_call import READY_TIMEOUT, bring_up
from aiortc_peer import AiortcCaller
import call_token
from callsetup import CallSetup
from connection_crowd import Crowd
from device import rate_and_deviation, tone_device
from log_lines import GATEWAY, gateway_texts
import signalling

SECRET = b"takeover test secret of the call-control side"
ATTACKER = "127.0.0.1"
USED = (4004, "call token already used")


def attacker_context():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    return context


async def attacker_websocket(url, texts=(), source=None):
    """Opens a websocket, sends `texts` and reads what comes back for a
    moment: (close code and reason or None while open, messages received)."""
    received = []
    async with websockets.connect(url, ssl=attacker_context(), open_timeout=5,
                                  local_addr=(source, 0) if source else None) as ws:
        with contextlib.suppress(websockets.ConnectionClosed, asyncio.TimeoutError):
            for text in texts:
                await ws.send(text)
            while True:
                received.append(await asyncio.wait_for(ws.recv(), 1))
    return (None if ws.close_code in (None, 1000) else (ws.close_code, ws.close_reason)), received


def replayed(setup, url):
    """`url`'s token on the attacker's address."""
    return "wss://%s:%d/?%s" % (ATTACKER, setup.ws_port, urlsplit(url).query)


class CallUnderAttack:
    """A gateway with call tokens, a device sending a tone, and checks of
    the browser's call."""

    def __init__(self, name):
        self.name = name

    def __enter__(self):
        self.setup = CallSetup(self.name, secret=SECRET)
        self.setup.entered(self._start_call)
        return self

    def _start_call(self):
        self.device = tone_device(self.setup)
        self.setup.gateway.start()
        self.setup.db.wait_for_write("ready", READY_TIMEOUT)

    def __exit__(self, *exc):
        return self.setup.__exit__(*exc)

    async def check_call_goes_on(self, test, caller):
        """For two more seconds: audio reaches the peer, 100 datagrams a
        second reach the device, and the row stays 'running'."""
        frames = caller.remote_audio_frames
        started = time.time()
        await asyncio.sleep(2)
        rate, _ = rate_and_deviation(
            [stamp for stamp, _ in self.device.datagrams_between(started, time.time())])
        test.assertGreater(caller.remote_audio_frames - frames, 50)
        test.assertTrue(99 <= rate <= 101, rate)
        test.assertEqual({status for status, _ in self.setup.db.status_writes()},
                         {"ready", "running"})
        test.assertTrue(self.setup.gateway.running())

    def gateway_lines(self):
        return gateway_texts(self.setup.gateway.log())


def run_with_caller(call, scenario):
    async def run_and_hang_up():
        caller = AiortcCaller(call.setup.token_url())
        try:
            await asyncio.wait_for(scenario(caller), 90)
        finally:
            await asyncio.wait_for(caller.close(), 10)
    asyncio.run(run_and_hang_up())


class TakeoverTest(unittest.TestCase):

    def attacker_urls(self, setup):
        """What an attacker without a valid token can try, and how the
        gateway closes each once it is upgraded."""
        base = "wss://%s:%d/" % (ATTACKER, setup.ws_port)
        now = int(time.time())
        not_valid = (4002, "call token not valid")
        return [
            (base, (4001, "no call token")),
            (base + "?expires=%d&token=%s" % (now + 300, "A" * 43), not_valid),
            (base + "?" + call_token.query(SECRET, setup.call_id + 1), not_valid),
            # Signed, but expiring in 2286: beyond PEERGATE_TOKEN_MAX_SECONDS.
            (base + "?" + call_token.query(SECRET, setup.call_id, 9999999999), not_valid),
            (base + "?" + call_token.query(SECRET, setup.call_id, now - 5),
             (4003, "call token expired")),
        ]

    async def attack(self, setup):
        """Each attacker URL is closed with its code; its offer gets nothing."""
        offer = signalling.offer_message("v=0\r\n")
        for url, close in self.attacker_urls(setup):
            self.assertEqual(await attacker_websocket(url, [offer]), (close, []), url)

    def refusals(self, call):
        return [line for line in call.gateway_lines() if line.startswith(GATEWAY.kRefusedFrom)]

    def test_attacker_before_the_browser_gets_nothing(self):
        with CallUnderAttack(self.id().rsplit(".", 1)[-1]) as call:
            async def scenario(caller):
                await self.attack(call.setup)
                await bring_up(call.setup, caller)
                await call.check_call_goes_on(self, caller)
                self.assertEqual(len(self.refusals(call)), len(self.attacker_urls(call.setup)))
            run_with_caller(call, scenario)

    def test_attacker_during_the_call_gets_nothing_and_the_call_stays(self):
        with CallUnderAttack(self.id().rsplit(".", 1)[-1]) as call:
            async def scenario(caller):
                await bring_up(call.setup, caller)
                received = len(caller.received)
                await self.attack(call.setup)
                await call.check_call_goes_on(self, caller)
                # The browser's session stayed the current one: nothing of the
                # attack reached it either.
                self.assertEqual(len(caller.received), received)
                self.assertEqual(len(self.refusals(call)), len(self.attacker_urls(call.setup)))
            run_with_caller(call, scenario)

    def test_the_browsers_token_replayed_neither_takes_nor_ends_the_call(self):
        with CallUnderAttack(self.id().rsplit(".", 1)[-1]) as call:
            async def scenario(caller):
                await bring_up(call.setup, caller)
                url = replayed(call.setup, caller.ws_url)
                received = len(caller.received)
                candidate = signalling.candidate_message(
                    "0", 0, "candidate:9 1 udp 2122260223 %s 9 typ host"
                    % call.setup.namespaces.gateway_ip)
                # (what the replay sends, how many sessions at once), while
                # the browser's websocket is open; the last after it closed.
                replays = [
                    ("an offer", [signalling.offer_message(caller.pc.localDescription.sdp)], 1),
                    ("a candidate each, from seven sessions", [candidate], 7),
                    ("an offer, the browser's websocket closed", [
                        signalling.offer_message(caller.pc.localDescription.sdp)], 1),
                ]
                for name, texts, sessions in replays:
                    if name.endswith("closed"):
                        await caller.ws.close()  # the media stays up
                    outcomes = await asyncio.gather(
                        *(attacker_websocket(url, texts) for _ in range(sessions)))
                    self.assertEqual(outcomes, [(USED, [])] * sessions, name)
                    await call.check_call_goes_on(self, caller)
                self.assertEqual(len(caller.received), received)
                self.assertEqual([line for line in self.refusals(call)
                                  if line.endswith(GATEWAY.kCallTaken)], [
                    GATEWAY.kRefusedFrom + ATTACKER + GATEWAY.kRefusedBecause
                    + GATEWAY.kCallTaken] * 9)
            run_with_caller(call, scenario)


class CrowdTest(unittest.TestCase):
    """Connections without a token, from addresses other than the
    browser's, while a browser with a fresh token makes its call."""

    def test_crowds_without_a_token_leave_the_browser_room(self):
        # (name, what holds the crowd up: a context manager for the setup)
        crowds = [
            ("idle TCP connections reopened as they close, one address",
             lambda setup: Crowd("idle-tcp", ATTACKER, setup.ws_port, 600)),
            ("idle TCP connections reopened, 40 addresses",
             lambda setup: Crowd("idle-tcp", ATTACKER, setup.ws_port, 600, sources=40)),
            ("HTTP keep-alive connections, GET / every 3 s",
             lambda setup: Crowd("http-keepalive", ATTACKER, setup.ws_port, 200, extra=[3])),
            ("a TLS handshake flood",
             lambda setup: Crowd("tls-handshakes", ATTACKER, setup.ws_port, 4)),
            # More addresses than connections may wait: room comes from
            # those that had their time or keep coming back.
            ("idle TCP connections reopened, 1,000 addresses",
             lambda setup: Crowd("idle-tcp", ATTACKER, setup.ws_port, 2000, sources=1000)),
            ("connections sending a byte a second, 1,000 addresses",
             lambda setup: Crowd("trickle", ATTACKER, setup.ws_port, 2000, sources=1000)),
        ]
        for number, (name, crowd) in enumerate(crowds):
            with self.subTest(name), CallUnderAttack("crowd_%d" % number) as call:
                async def scenario(caller):
                    with crowd(call.setup):
                        await bring_up(call.setup, caller)
                        await call.check_call_goes_on(self, caller)
                run_with_caller(call, scenario)
                lines = call.gateway_lines()
                self.assertTrue(any(line.startswith(GATEWAY.kConnectionRefusedFrom)
                                    or GATEWAY.kEvicted in line for line in lines), name)
                self.assertNotIn(GATEWAY.kDescriptorsUsedUp, call.setup.gateway.log())


if __name__ == "__main__":
    unittest.main()
