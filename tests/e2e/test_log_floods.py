"""What an attacker on the LAN can do to the log through the call's ICE
port, knowing only the port and the gateway's ICE username fragment: the
media library writes a line for every datagram it does not take, quoting
what the datagram says. Each row is one defence, tried on one running call
at PEERGATE_LOG=info (where the library says the most):

- a flood of junk or of STUN requests with a wrong MESSAGE-INTEGRITY costs
  a few lines a second, not one per datagram;
- no line carries an ICE password, although the library's complaint about
  a wrong MESSAGE-INTEGRITY names the gateway's;
- a USERNAME holding a line feed, a forged line and ESC stays on its line.

The gateway's database password is one letter, too short to be told from
ordinary text: the gateway warns about it, redacts no letter of the lines
("Call.call_id42" stays whole), and what follows an ICE password's marker
("password_=") still goes.
"""

import asyncio
import itertools
import os
import re
import time
import unittest

from aiortc_peer import AiortcCaller
from callsetup import CallSetup
from device import DeviceSimulator, read_frames
import ice_flood
from log_lines import GATEWAY, gateway_texts

SECRET = b"the log flood test's signalling secret"
FLOOD_RATE = 50000
FLOOD_SECONDS = 2
# A 10 s flood may add 1 MB at info: a fifth of it for a fifth of the time.
MAX_FLOOD_LOG_BYTES = 200 * 1000
FORGED = "error call 42 UpdateCallInfo failed"
DB_USER, DB_PASSWORD = "log_flood_gateway", "a"
# A redaction that took a word apart.
MANGLED = re.compile(r"\w\[redacted\]|\[redacted\]\w")
DEVICE_STREAM = os.path.join(os.environ.get("PEERGATE_TESTDATA_DIR", "tests/data"), "celt081",
                             "streams", "sine1k_m6.a.bit")


def forged_username(ufrag):
    # The library logs the part before the first colon as the local fragment.
    return ice_flood.bad_integrity_request(("x\n%s\n\x1b[31mred:%s" % (FORGED, ufrag)).encode())


# Each from a source of the attacker's own, which the call's sockets drop
# before the library sees it, and as if from the caller's own address,
# which they let through to the library.
ATTACKS = [
    ("junk", lambda ufrag: ice_flood.junk()),
    ("wrong MESSAGE-INTEGRITY", lambda ufrag: ice_flood.bad_integrity_request(
        (ufrag + ":caller").encode())),
    ("USERNAME with a line feed, a forged line and ESC", forged_username),
]
SOURCES = ["the attacker's", "the caller's"]


class LogFloodTest(unittest.TestCase):

    def test_ice_port_floods_neither_fill_the_log_nor_forge_nor_leak(self):
        with CallSetup(self.id(), log="info", secret=SECRET) as setup:
            device = DeviceSimulator(setup.namespaces, setup.audio_port)
            device.send_frames(read_frames(DEVICE_STREAM))
            setup.adopt(device)
            setup.db.grant_gateway(DB_USER, "localhost", DB_PASSWORD)
            setup.gateway.env.update({"PEERGATE_DB_USER": DB_USER,
                                      "PEERGATE_DB_PASSWORD": DB_PASSWORD})
            setup.gateway.start()
            setup.db.wait_for_write("ready", 5)
            asyncio.run(self.attack(setup))

    async def attack(self, setup):
        caller = AiortcCaller(setup.token_url())
        try:
            await caller.connect()
            await caller.offer()
            await caller.wait_ice_connected(15)
            await asyncio.to_thread(setup.db.wait_for_write, "running", 5)
            ufrag, password, destination = ice_flood.gateway_ice(caller)
            for (name, datagram), source in itertools.product(ATTACKS, SOURCES):
                with self.subTest(name, source=source):
                    before = len(setup.gateway.log().encode())
                    frames, started = caller.remote_audio_frames, time.monotonic()
                    flood = ice_flood.Flood(
                        destination, datagram(ufrag), FLOOD_RATE, FLOOD_SECONDS,
                        source=ice_flood.caller_udp_candidate(caller)
                        if source == "the caller's" else None)
                    with flood:
                        await asyncio.to_thread(flood.wait)
                    await asyncio.sleep(0.5)
                    self.assertGreater(flood.sent, FLOOD_RATE * FLOOD_SECONDS // 2)
                    added = len(setup.gateway.log().encode()) - before
                    self.assertLess(added, MAX_FLOOD_LOG_BYTES, flood.describe())
                    heard = (caller.remote_audio_frames - frames) / (time.monotonic() - started)
                    self.assertGreater(heard, 40, "the caller's audio during the flood")
        finally:
            await caller.close()
        log = setup.gateway.log()
        # Not assertNotIn: its message would be the whole log.
        self.assertFalse(password in log, "the gateway's ICE password is in the log")
        self.assertFalse("\x1b" in log, "ESC is in the log")
        self.assertEqual([line for line in log.splitlines() if line.startswith(FORGED)], [])
        self.assertTrue("\\x0A" + FORGED in log, "the username is quoted, escaped, on its line")
        self.assertTrue("password_=[redacted]" in log, "the marker stands, its value redacted")
        self.assertEqual([line for line in log.splitlines() if MANGLED.search(line)], [])
        messages = gateway_texts(log)
        for fixed in (GATEWAY.kCallId + "42", GATEWAY.kOpenDbConnection, GATEWAY.kGetCallInfo):
            self.assertIn(fixed, messages, "a fixed line stays whole")
        self.assertTrue(any(message.startswith(GATEWAY.kShortDbPassword) for message in messages),
                        "the short database password is warned about")


if __name__ == "__main__":
    unittest.main()
