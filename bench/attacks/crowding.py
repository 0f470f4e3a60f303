"""Connections without a token that would crowd the browser out: websockets
that send nothing, idle TCP connections held and reopened (from one address
and from many), plain HTTP keep-alive visits, TLS handshake floods; and the
browser's call without any attack, for reference."""

import asyncio
import contextlib
import time

import websockets

from connection_crowd import Crowd
from attacks.target import ATTACKER_HOST, Attack, client_context, run, websocket_try

FRESH_ATTEMPTS = 10


def add_options(parser):
    parser.add_argument("--websockets", type=int, default=1100,
                        help="websockets opened (more than a service's 1,024 descriptors)")
    parser.add_argument("--idle", type=int, default=4000, help="idle TCP connections held")
    parser.add_argument("--keepalive", type=int, default=3839,
                        help="HTTP keep-alive connections held")
    parser.add_argument("--tls-seconds", type=int, default=20, help="TLS handshake flood length")


async def browser_during(target, seconds, flood):
    """A fresh browser during `flood` (a context manager that runs it, or
    None), its audio over `seconds`, and once the flood has ended, the RSS
    after it. The flood's own result, if any, comes from `flood`."""
    with flood or contextlib.nullcontext():
        if flood is not None:
            flood.fresh_attempts = await fresh_attempts(target)
        caller = await target.fresh_browser()
        if caller is not None:
            await target.listen(caller, seconds)
    target.flood_ended()
    if flood is not None:
        await target.after_flood()
    if caller is not None:
        await caller.close()


async def fresh_attempts(target):
    """How many of FRESH_ATTEMPTS websockets with a fresh token open (each
    closed again at once)."""
    results = [await websocket_try(target.token_url(), wait=0.2) for _ in range(FRESH_ATTEMPTS)]
    return sum(1 for result in results if not result.startswith("refused"))


def no_attack(seconds):
    def attack(target):
        run(browser_during(target, seconds, None))
        return "no attack"
    return attack


def idle_websockets(count):
    def attack(target):
        async def scenario():
            held, failed = [], 0
            for _ in range(count):
                try:
                    held.append(await websockets.connect(target.attacker_url(),
                                                         ssl=client_context(), open_timeout=5))
                    failed = 0
                except (OSError, asyncio.TimeoutError, websockets.InvalidHandshake):
                    # Refused at once, or no answer at all: a few of those
                    # in a row say how it ends.
                    failed += 1
                    if failed == 3:
                        break
            still_open = sum(1 for ws in held if ws.close_code is None)
            caller = await target.fresh_browser()
            if caller is not None:
                await caller.close()
            for ws in held:
                await ws.close()
            return "%d websockets opened, %d still open" % (len(held), still_open)
        return run(scenario())
    return attack


def crowd(mode, count, sources, seconds, extra=()):
    def attack(target):
        held = Crowd(mode, ATTACKER_HOST, target.setup.ws_port, count, sources, extra)
        run(browser_during(target, seconds, held))
        summary = held.summary
        return ("attacker held up to %d (%d opened, %d closed by the gateway, %d failed%s); "
                "fresh websockets open: %d of %d"
                % (summary["most_held"], summary["opened"], summary["closed_by_server"],
                   summary["failed"],
                   ", %d pages" % summary["answered"] if mode == "http-keepalive" else "",
                   held.fresh_attempts, FRESH_ATTEMPTS))
    return attack


def tls_flood(threads, seconds, listen_s, sources=1):
    """`threads` loops of TLS handshakes from `sources` addresses for
    `seconds` (the browser's call within them)."""
    def attack(target):
        flood = Crowd("tls-handshakes", ATTACKER_HOST, target.setup.ws_port, threads, sources)

        async def during():
            started = time.monotonic()
            with flood:
                flood.fresh_attempts = await fresh_attempts(target)
                caller = await target.fresh_browser()
                if caller is not None:
                    await target.listen(caller, listen_s)
                await asyncio.sleep(max(0.0, started + seconds - time.monotonic()))
            target.flood_ended()
            await target.after_flood()
            if caller is not None:
                await caller.close()
            return time.monotonic() - started
        lasted = run(during())
        summary = flood.summary
        return "%.0f handshakes/s done, %.0f/s refused; fresh websockets open: %d of %d" % (
            summary["answered"] / lasted, summary["failed"] / lasted, flood.fresh_attempts,
            FRESH_ATTEMPTS)
    return attack


def attacks(options):
    listen_s = options.seconds
    return [
        Attack("no attack: the browser's call alone", no_attack(listen_s)),
        Attack("%d websockets without a token that send nothing" % options.websockets,
               idle_websockets(options.websockets)),
        Attack("%d idle TCP connections, reopened as they close" % options.idle,
               crowd("idle-tcp", options.idle, 1, listen_s)),
        Attack("%d idle TCP connections from 64 addresses, reopened" % options.idle,
               crowd("idle-tcp", options.idle, 64, listen_s)),
        Attack("%d plain HTTP keep-alive connections, GET / every 3 s" % options.keepalive,
               crowd("http-keepalive", options.keepalive, 1, listen_s, [3])),
        Attack("TLS handshake flood (8 loops of a full handshake per connection, %d s)"
               % options.tls_seconds, tls_flood(8, options.tls_seconds, listen_s)),
        # More addresses than connections may wait for a session.
        Attack("2,000 idle TCP connections from 1,000 addresses, reopened",
               crowd("idle-tcp", 2000, 1000, listen_s)),
        Attack("2,000 connections from 1,000 addresses sending a byte a second, reopened",
               crowd("trickle", 2000, 1000, listen_s)),
        Attack("TLS handshake flood from 300 addresses (300 loops, %d s)" % options.tls_seconds,
               tls_flood(300, options.tls_seconds, listen_s, sources=300)),
    ]
