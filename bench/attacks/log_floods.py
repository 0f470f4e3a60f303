"""A page with a valid token floods or forges the gateway's log; so does
anyone who can reach the call's ICE port, through what the media library
writes about each datagram it does not take."""

import asyncio
import re

import websockets

import ice_flood
from attacks.target import Attack, CallWindow, client_context, run

FORGED = "error call 42 (peergate.cc:133): UpdateCallInfo failed"
# The media library takes a STUN USERNAME's part before its first colon as
# the local fragment, and logs that: a forged line without one.
FORGED_IN_STUN = "error call 42 UpdateCallInfo failed"
ICE_FLOOD_RATE = 50000
MANGLED = re.compile(r"\w\[redacted\]|\[redacted\]\w")


def message_flood(messages, size):
    def attack(target):
        async def scenario():
            # A connection with a valid token: a broken or hostile page.
            async with websockets.connect(target.token_url(), ssl=client_context(),
                                          max_size=None) as ws:
                for number in range(messages):
                    await ws.send(("flood %d " % number).ljust(size, "x"))
                await ws.send("done")
            await asyncio.sleep(1)
        run(scenario())
        return "%d messages of %d bytes" % (messages, size)
    return attack


def forged_line(target):
    async def scenario():
        async with websockets.connect(target.token_url(), ssl=client_context()) as ws:
            await ws.send("x\n%s\n\x1b[31mred" % FORGED)
        await asyncio.sleep(0.5)
    run(scenario())
    log = target.gateway.log()
    forged = any(line.startswith(FORGED) for line in log.splitlines())
    return "forged line in the log: %s; ESC in the log: %s" % (
        "yes" if forged else "no", "yes" if "\x1b" in log else "no")


def ice_port_flood(make_datagram, rate, seconds, count=None):
    """Datagrams from `make_datagram(gateway's ufrag)` to the gateway's ICE
    port during the call; the result says whether a line carries the ICE
    password or was forged."""
    def attack(target):
        async def scenario():
            caller = await target.browser_call()
            ufrag, password, destination = ice_flood.gateway_ice(caller)
            window = CallWindow(target, caller)
            flood = ice_flood.Flood(destination, make_datagram(ufrag), rate, seconds, count)
            with flood:
                await asyncio.to_thread(flood.wait)
            window.stop()
            target.flood_ended()
            await asyncio.sleep(1)
            await caller.close()
            return flood, password
        flood, password = run(scenario())
        log = target.gateway.log()
        forged = sum(1 for line in log.splitlines() if line.startswith(FORGED_IN_STUN))
        # A redaction of a short secret inside words ("ice-pwd:") would
        # mangle the line and hide the marker.
        mangled = sum(1 for line in log.splitlines() if MANGLED.search(line))
        return ("%s; ICE password in the log: %s; forged lines: %d; ESC in the log: %s; "
                "lines with a redaction inside a word: %d") % (
            flood.describe(), "yes" if password in log else "no", forged,
            "yes" if "\x1b" in log else "no", mangled)
    return attack


def forged_username(ufrag):
    return ice_flood.bad_integrity_request(
        ("x\n%s\n\x1b[31mred:%s" % (FORGED_IN_STUN, ufrag)).encode())


def add_options(parser):
    parser.add_argument("--ice-flood-seconds", type=float, default=10.0,
                        help="how long the ICE port floods last")


def attacks(options):
    seconds = options.ice_flood_seconds
    rows = [
        Attack("10,000 small messages that are not JSON", message_flood(10000, 20)),
        Attack("200 messages of 60 kB that are not JSON", message_flood(200, 60000)),
        Attack("a message with line feeds, a forged line and ESC", forged_line),
    ]
    floods = [("junk", lambda ufrag: ice_flood.junk()),
              ("bad STUN (wrong MESSAGE-INTEGRITY)",
               lambda ufrag: ice_flood.bad_integrity_request((ufrag + ":b").encode()))]
    for log in ("error", "info"):
        for what, datagram in floods:
            rows.append(Attack("%d datagrams/s of %s to the ICE port for %.0f s, log at %s"
                               % (ICE_FLOOD_RATE, what, seconds, log),
                               ice_port_flood(datagram, ICE_FLOOD_RATE, seconds), log=log))
    rows.append(Attack("5,000 STUN requests whose USERNAME holds a line feed, a forged line "
                       "and ESC, log at error", ice_port_flood(forged_username, 5000, 2, 5000),
                       log="error"))
    return rows
