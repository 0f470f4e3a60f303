"""The browser's own session floods the call with candidates: 10,000
candidate messages (then the row goes 'idle', or SIGTERM comes), or a
60 kB first offer with 900 a=candidate lines."""

import asyncio
import os
import signal
import time

from aiortc_peer import AiortcCaller
import offer_variants
import signalling

from attacks.target import END_WAIT_S, Attack, CallWindow, run


async def end_by_idle(target):
    """Sets the row's status to 'idle': how long after its due time (the
    next refresh, at most 5 s after the last write) the gateway ended."""
    writes = target.db.status_writes()
    started = time.time()
    await asyncio.to_thread(target.db.set_status, "idle")
    due = max(started, writes[-1][1] + 5.0) if writes else started
    ended = await asyncio.to_thread(target.wait_end, started)
    return ("'idle' row: not honoured in %.0f s" % END_WAIT_S if ended is None
            else "'idle' row honoured %.2f s after due" % (started + ended - due))


async def end_by_sigterm(target):
    started = time.time()
    os.kill(target.pid, signal.SIGTERM)
    ended = await asyncio.to_thread(target.wait_end, started)
    return ("SIGTERM: still running after %.0f s" % END_WAIT_S if ended is None
            else "SIGTERM honoured in %.2f s" % ended)


async def session_flood(target, caller, texts, ending, seconds=12.0):
    """The caller's own session sends `texts` as fast as the websocket takes
    them; after `seconds` of it, `ending` ends the call. Returns (longest
    device gap s, longest time without a status write s, the ending in
    words)."""
    async def flood():
        for text in texts:
            await caller.ws.send(text)
    since = time.time()
    window = CallWindow(target, caller)
    sending = asyncio.ensure_future(flood())
    await asyncio.sleep(1)
    await target.fresh_websocket()
    await asyncio.sleep(max(0.0, since + seconds - time.time()))
    _, device_gap = window.stop()
    gap = await asyncio.to_thread(target.longest_status_gap, since)
    ended = await ending(target)
    sending.cancel()
    return device_gap, gap, ended


def candidate_flood(count, ending):
    """The browser's own session sends `count` candidate messages, each a
    host candidate of its own; then `ending` ends the call."""
    def attack(target):
        async def scenario():
            caller = await target.browser_call()
            address = target.setup.namespaces.gateway_ip
            texts = [signalling.candidate_message("0", 0, line)
                     for line in offer_variants.candidate_lines(count, address)]
            _, gap, ended = await session_flood(target, caller, texts, ending)
            await caller.close()
            return "longest time without a status write %.1f s; %s" % (gap, ended)
        return run(scenario())
    return attack


def big_first_offer(count):
    """The browser's first offer carries `count` more candidates (some
    60 kB for 900): how long the answer takes, and the call after it."""
    def attack(target):
        async def scenario():
            address = target.setup.namespaces.gateway_ip
            caller = AiortcCaller(target.token_url())
            await caller.connect(timeout=20)
            offered = asyncio.ensure_future(caller.offer(
                mangle_sdp=lambda sdp: offer_variants.with_candidates(sdp, count, address)))
            await asyncio.sleep(0.5)
            await target.fresh_websocket()
            await offered
            try:
                await caller.wait_answer(60)
                answer = "answer after %.2f s" % (caller.times["answer_received"]
                                                  - caller.times["offer_sent"])
                await caller.wait_ice_connected(20)
                await asyncio.to_thread(target.db.wait_for_write, "running", 10)
            except AssertionError as error:
                answer = str(error).split(";")[0]
            window = CallWindow(target, caller)
            await asyncio.sleep(3)
            window.stop()
            await caller.close()
            return "%s; %s" % (answer, target.outcome())
        return run(scenario())
    return attack


def attacks(options):
    return [
        Attack("browser sends 10,000 candidate messages, then the row goes 'idle'",
               candidate_flood(10000, end_by_idle)),
        Attack("browser sends 10,000 candidate messages, then SIGTERM",
               candidate_flood(10000, end_by_sigterm)),
        Attack("browser's first offer: 60 kB with 900 a=candidate lines", big_first_offer(900)),
    ]
