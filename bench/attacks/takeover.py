"""A client without a token tries to take the call: it offers before the
browser, or during the call (with or without a DTLS fingerprint)."""

import os

from aiortc_peer import remove_fingerprints
import signalling

from attacks.target import Attack, run, websocket_try

OFFER_SDP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                         "gateway", "offer.sdp")


def static_offer():
    with open(OFFER_SDP) as source:
        return signalling.offer_message(source.read().replace("\n", "\r\n"))


def attacker_first(target):
    async def scenario():
        got = await websocket_try(target.attacker_url(), [static_offer()], wait=2)
        await target.fresh_browser()
        return "attacker: " + got
    return run(scenario())


def during_call(offer_of):
    """The browser's call runs; an attacker without a token offers."""
    def attack(target):
        async def scenario():
            caller = await target.browser_call()
            got = await websocket_try(target.attacker_url(), [offer_of(caller)], wait=1)
            await target.listen(caller, 2)
            rows = "/".join(target.statuses())
            await caller.close()
            return "attacker: %s; rows %s" % (got, rows)
        return run(scenario())
    return attack


def attacks(options):
    return [
        Attack("no token: attacker offers before the browser", attacker_first),
        Attack("no token: attacker's offer during the call", during_call(lambda _: static_offer())),
        Attack("no token: attacker's offer without a fingerprint during the call",
               during_call(lambda caller: signalling.offer_message(
                   remove_fingerprints(caller.pc.localDescription.sdp)))),
    ]
