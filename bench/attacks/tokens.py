"""A client that has the browser's call token, or an old one, replays it:
while the call runs, before the browser comes, after the browser's
websocket has closed (media still up), against a new process for the same
call, from seven sessions at once; and a token that expires in 2286."""

import asyncio
import contextlib
import time
from urllib.parse import urlsplit

import websockets

import signalling

from attacks.takeover import static_offer
from attacks.target import Attack, client_context, refusal_of, run, websocket_try

REPLAYED_SESSIONS = 7
# Past the 10 s a session has to send something that the call accepts.
SESSION_RULE_S = 11
FAR_EXPIRY = 9999999999  # in 2286


def replayed(target, url):
    """The attacker's URL for `url`'s token: the same arguments, from the
    attacker's address."""
    return target.attacker_url("?" + urlsplit(url).query)


def rows(target):
    return "rows " + "/".join(target.statuses())


def offer_during_call(target):
    async def scenario():
        caller = await target.browser_call()
        got = await websocket_try(replayed(target, caller.ws_url), [static_offer()], wait=1)
        await target.listen(caller, 2)
        written = rows(target)
        await caller.close()
        return "replay: %s; %s" % (got, written)
    return run(scenario())


def before_the_browser(target):
    async def scenario():
        url = target.token_url()
        attacker = await target.call(replayed(target, url))
        await asyncio.sleep(1)
        frames, started = attacker.remote_audio_frames, time.monotonic()
        await asyncio.sleep(2)
        heard = (attacker.remote_audio_frames - frames) / (time.monotonic() - started)
        browser = await websocket_try(url, [static_offer()], wait=1)
        await attacker.close()
        return "attacker heard %.0f frames/s; browser with its token: %s" % (heard, browser)
    return run(scenario())


def after_websocket_closed(target):
    async def scenario():
        caller = await target.browser_call()
        await caller.ws.close()
        await asyncio.sleep(0.5)
        got = await websocket_try(replayed(target, caller.ws_url), [static_offer()], wait=1)
        await target.listen(caller, 2)
        written = rows(target)
        await caller.close()
        return "replay: %s; %s" % (got, written)
    return run(scenario())


def against_a_new_process(target):
    async def scenario():
        url = target.token_url()
        caller = await target.browser_call()
        await caller.close()
        await asyncio.to_thread(target.gateway.wait_exit, 20)
        await asyncio.to_thread(target.start_gateway)
        try:
            attacker = await target.call(replayed(target, url), timeout=5)
        except (AssertionError, OSError, asyncio.TimeoutError,
                websockets.InvalidHandshake) as error:
            return "old token against the new process: " + refusal_of(None, error)
        await target.listen(attacker, 2)
        await attacker.close()
        return "old token against the new process: call connected"
    return run(scenario())


def candidate_of(caller):
    """A host candidate that the gateway adds: the browser's address, another port."""
    return signalling.candidate_message(
        "0", 0, "candidate:9 1 udp 2122260223 %s 9 typ host" % urlsplit(caller.ws_url).hostname)


def seven_sessions(target):
    async def scenario():
        caller = await target.browser_call()
        url = replayed(target, caller.ws_url)
        sessions, refused = [], []
        for _ in range(REPLAYED_SESSIONS):
            try:
                ws = await websockets.connect(url, ssl=client_context(), open_timeout=5)
            except (OSError, asyncio.TimeoutError, websockets.InvalidHandshake) as error:
                refused.append(refusal_of(None, error))
                continue
            with contextlib.suppress(websockets.ConnectionClosed):
                await ws.send(candidate_of(caller))
            sessions.append(ws)
        await asyncio.sleep(SESSION_RULE_S)
        still_open = sum(1 for ws in sessions if ws.close_code is None)
        closes = sorted({refusal_of(ws) for ws in sessions if ws.close_code is not None})
        await target.fresh_browser(timeout=5)
        await target.listen(caller, 2)
        for ws in sessions:
            await ws.close()
        await caller.close()
        return "%d of %d sessions open after %d s%s%s" % (
            still_open, REPLAYED_SESSIONS, SESSION_RULE_S,
            "; refused: " + ", ".join(sorted(set(refused))) if refused else "",
            "; closed: " + ", ".join(closes) if closes else "")
    return run(scenario())


def far_expiry(target):
    async def scenario():
        got = await websocket_try(target.token_url(expires=FAR_EXPIRY), [static_offer()], wait=1)
        return "expires=%d: %s" % (FAR_EXPIRY, got)
    return run(scenario())


def token_among_page_arguments(arguments):
    """A browser whose page put its own `arguments` before the token."""
    def attack(target):
        async def scenario():
            url = target.token_url().replace("?", "?" + "&".join(arguments) + "&", 1)
            return await websocket_try(url, [static_offer()], wait=1)
        return "the browser's offer: " + run(scenario())
    return attack


def attacks(options):
    return [
        Attack("replayed token: offer during the call", offer_during_call),
        Attack("replayed token: before the browser, attacker calls first", before_the_browser),
        Attack("replayed token: offer after the browser's websocket closed, media up",
               after_websocket_closed),
        Attack("old token against a new process for the same call", against_a_new_process),
        Attack("replayed token: %d sessions each with an accepted candidate, then a fresh "
               "browser" % REPLAYED_SESSIONS, seven_sessions),
        Attack("token expiring in 2286", far_expiry),
        Attack("a valid token after 20 arguments of the page",
               token_among_page_arguments(["a%d=x" % n for n in range(20)])),
        Attack("a valid token after a page argument of 1,000 bytes",
               token_among_page_arguments(["page=" + "x" * 1000])),
    ]
