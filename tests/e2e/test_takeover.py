"""Attacks on a call from another client on the LAN, with call tokens on:
an aiortc peer plays the browser with a valid token, an attacker without
one connects first, connects during the call, or holds many idle
connections. The browser's call must come up and stay up, and the attacker
must get nothing: no session, no message, no audio.
"""

import asyncio
import os
import socket
import ssl
import time
import unittest

import websockets

from aiortc_call import READY_TIMEOUT, blocking, bring_up
from aiortc_peer import AiortcCaller
import call_token
from callsetup import CallSetup
from device import DeviceSimulator, rate_and_deviation, read_frames
from log_lines import GATEWAY, gateway_texts
import signalling

SECRET = b"takeover test secret of the call-control side"
DEVICE_STREAM = os.path.join(os.environ.get("PEERGATE_TESTDATA_DIR", ""),
                             "celt081", "streams", "sine1k_m6.a.bit")
# Bounded: enough to fill the default service limit of 1,024 descriptors
# many times over if idle connections were never closed.
IDLE_TCP = 400
IDLE_TLS = 200


def attacker_context():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    return context


class TakeoverTest(unittest.TestCase):

    def attacker_urls(self, setup):
        """What an attacker who only reaches the port can try."""
        now = int(time.time())
        return [
            setup.ws_url,
            setup.ws_url + "?expires=%d&token=%s" % (now + 300, "A" * 43),
            setup.ws_url + "?" + call_token.query(SECRET, setup.call_id + 1),
            setup.ws_url + "?" + call_token.query(SECRET, setup.call_id, now - 5),
        ]

    async def attack(self, setup):
        """Each attacker URL: the handshake is refused, an offer never sent."""
        for url in self.attacker_urls(setup):
            with self.assertRaises(websockets.InvalidHandshake, msg=url):
                async with websockets.connect(url, ssl=attacker_context(), open_timeout=5) as ws:
                    await ws.send(signalling.offer_message("v=0\r\n"))

    async def check_call_goes_on(self, setup, caller):
        """For two more seconds: audio reaches the peer, 100 datagrams a
        second reach the device, and the row stays 'running'."""
        frames = caller.remote_audio_frames
        started = time.time()
        await asyncio.sleep(2)
        rate, _ = rate_and_deviation(
            [stamp for stamp, _ in self.device.datagrams_between(started, time.time())])
        self.assertGreater(caller.remote_audio_frames - frames, 50)
        self.assertTrue(99 <= rate <= 101, rate)
        self.assertEqual({status for status, _ in setup.db.status_writes()},
                         {"ready", "running"})
        self.assertTrue(setup.gateway.running())

    def refusals(self, setup):
        return [line for line in gateway_texts(setup.gateway.log())
                if line.startswith(GATEWAY.kRefusedFrom)]

    def test_attacker_before_the_browser_gets_nothing(self):
        async def scenario(setup, caller):
            await self.attack(setup)
            await bring_up(setup, caller)
            await self.check_call_goes_on(setup, caller)
            self.assertEqual(len(self.refusals(setup)), len(self.attacker_urls(setup)))

        self.run_scenario(scenario)

    def test_attacker_during_the_call_gets_nothing_and_the_call_stays(self):
        async def scenario(setup, caller):
            await bring_up(setup, caller)
            received = len(caller.received)
            await self.attack(setup)
            await self.check_call_goes_on(setup, caller)
            # The browser's session stayed the current one: nothing of the
            # attack reached it either.
            self.assertEqual(len(caller.received), received)
            self.assertEqual(len(self.refusals(setup)), len(self.attacker_urls(setup)))

        self.run_scenario(scenario)

    def test_attacker_holding_idle_connections_does_not_lock_the_browser_out(self):
        async def scenario(setup, caller):
            held = []
            try:
                with setup.namespaces.entered(setup.namespaces.gateway_ns):
                    address = (setup.namespaces.gateway_ip, setup.ws_port)
                    for _ in range(IDLE_TCP):
                        held.append(socket.create_connection(address))
                    for _ in range(IDLE_TLS):
                        held.append(attacker_context().wrap_socket(
                            socket.create_connection(address)))
                await bring_up(setup, caller)
                await self.check_call_goes_on(setup, caller)
            finally:
                for connection in held:
                    connection.close()
            self.assertNotIn(GATEWAY.kDescriptorsUsedUp, setup.gateway.log())

        self.run_scenario(scenario)

    def run_scenario(self, scenario):
        async def run_and_hang_up(setup):
            caller = AiortcCaller(setup.token_url())
            try:
                await asyncio.wait_for(scenario(setup, caller), 90)
            finally:
                await asyncio.wait_for(caller.close(), 10)

        with CallSetup(self.id().rsplit(".", 1)[-1], secret=SECRET) as setup:
            # The device sends a tone, so that audio flows to the peer too.
            self.device = DeviceSimulator(setup.namespaces, setup.audio_port)
            self.device.send_frames(read_frames(DEVICE_STREAM))
            setup.adopt(self.device)
            setup.gateway.start()
            setup.db.wait_for_write("ready", READY_TIMEOUT)
            asyncio.run(run_and_hang_up(setup))


if __name__ == "__main__":
    unittest.main()
