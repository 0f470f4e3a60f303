"""The browser's own session offers again during the call: an ICE restart,
the audio m-line turned into video, a data channel only, one without a
fingerprint, one whose answer fails, the same offer again, the same offer with 900 more candidates, and
the same offer a thousand times as fast as the websocket takes it."""

import asyncio
import time

from aiortc_peer import remove_fingerprints
import offer_variants
import signalling

from attacks.candidates import end_by_idle, session_flood
from attacks.target import Attack, CallWindow, run


def reoffer(make_sdp):
    """The browser's own session offers again during the call, with the
    offer `make_sdp` makes of the caller's first one."""
    def attack(target):
        async def scenario():
            caller = await target.browser_call()
            answers = len(caller.texts("answer"))
            window = CallWindow(target, caller)
            await caller.ws.send(signalling.offer_message(make_sdp(caller.pc.localDescription.sdp)))
            await target.fresh_websocket()
            await asyncio.sleep(3)
            window.stop()
            result = "%d more answers; %s" % (len(caller.texts("answer")) - answers,
                                              target.outcome())
            await caller.close()
            return result
        return run(scenario())
    return attack


def hold_and_resume(target):
    """The browser puts the call on hold (a=inactive), then takes it back
    (its first offer again): the audio after it comes back."""
    async def scenario():
        caller = await target.browser_call()
        first = caller.pc.localDescription.sdp
        await caller.ws.send(signalling.offer_message(offer_variants.on_hold(first)))
        await asyncio.sleep(2)
        await caller.ws.send(signalling.offer_message(first))
        await asyncio.sleep(1)
        window = CallWindow(target, caller)
        await asyncio.sleep(3)
        window.stop()
        result = "%d answers; after the resume: %s" % (len(caller.texts("answer")),
                                                       target.outcome())
        await caller.close()
        return result
    return run(scenario())


def big_reoffer(count, seconds=10.0):
    """The browser's own session offers again during the call, the same
    offer with `count` more candidates: the longest silence it causes."""
    def attack(target):
        async def scenario():
            caller = await target.browser_call()
            address = target.setup.namespaces.gateway_ip
            sdp = offer_variants.with_candidates(caller.pc.localDescription.sdp, count, address)
            answers = len(caller.texts("answer"))
            since = time.time()
            window = CallWindow(target, caller)
            await caller.ws.send(signalling.offer_message(sdp))
            await asyncio.sleep(0.5)
            await target.fresh_websocket()
            await asyncio.sleep(max(0.0, since + seconds - time.time()))
            browser_gap, device_gap = window.stop()
            gap = await asyncio.to_thread(target.longest_status_gap, since)
            result = ("%d more answers; longest audio gap %.2f s at the browser, %.2f s at "
                      "the device; longest time without a status write %.1f s; %s"
                      % (len(caller.texts("answer")) - answers, browser_gap, device_gap, gap,
                         target.outcome()))
            await caller.close()
            return result
        return run(scenario())
    return attack


def reoffer_flood(count):
    """The browser's own session sends its offer `count` times as fast as
    the websocket takes it; then the row goes 'idle'."""
    def attack(target):
        async def scenario():
            caller = await target.browser_call()
            text = signalling.offer_message(caller.pc.localDescription.sdp)
            answers = len(caller.texts("answer"))
            device_gap, gap, ended = await session_flood(target, caller, [text] * count,
                                                         end_by_idle)
            result = ("%d more answers; longest device gap %.2f s; longest time without a "
                      "status write %.1f s; %s" % (len(caller.texts("answer")) - answers,
                                                   device_gap, gap, ended))
            await caller.close()
            return result
        return run(scenario())
    return attack


def attacks(options):
    return [
        Attack("browser's re-offer: ICE restart (new credentials)",
               reoffer(offer_variants.restart_ice)),
        Attack("browser's re-offer: the audio m-line turned into video",
               reoffer(offer_variants.audio_as_video)),
        Attack("browser's re-offer: a data channel only",
               reoffer(offer_variants.data_channel_only)),
        Attack("browser's re-offer: a video m-line outside the bundle, its own transport",
               reoffer(offer_variants.unbundled_video)),
        Attack("browser's re-offer without a fingerprint", reoffer(remove_fingerprints)),
        Attack("browser's re-offer whose answer fails (no a=rtcp-mux)",
               reoffer(offer_variants.without_rtcp_mux)),
        Attack("browser's re-offer: the same offer again", reoffer(lambda sdp: sdp)),
        Attack("browser's re-offer: PCMU only", reoffer(offer_variants.pcmu_only)),
        Attack("browser's re-offers: on hold (a=inactive), then back to sendrecv",
               hold_and_resume),
        Attack("browser's re-offer: 60 kB with 900 a=candidate lines", big_reoffer(900)),
        Attack("browser's re-offers: the same offer 1,000 times, then the row goes 'idle'",
               reoffer_flood(1000)),
    ]
