"""Valid STUN checks (the gateway's user fragment and ICE password, which
an attacker may have read from a log) from many source ports during the
call."""

import asyncio

import offer_variants
import signalling
from stun_flood import StunFlood, gateway_udp_candidate

from attacks.target import Attack, CallWindow, run


def stun_from_many_ports(ports, rate):
    """Checks from `ports` source ports at `rate` a second."""
    def attack(target):
        async def scenario():
            caller = await target.browser_call()
            gateway_ufrag, gateway_password = offer_variants.ice_credentials(
                signalling.check_answer(caller.texts("answer")[0])["sdp"])
            browser_ufrag, _ = offer_variants.ice_credentials(caller.pc.localDescription.sdp)
            destination = gateway_udp_candidate(caller.texts("candidate"))
            namespaces = target.setup.namespaces
            window = CallWindow(target, caller)
            with StunFlood(namespaces, namespaces.gateway_ns, destination,
                           "%s:%s" % (gateway_ufrag, browser_ufrag), gateway_password,
                           ports, rate) as flood:
                await asyncio.sleep(ports / rate / 2)
                await target.fresh_websocket()
                await asyncio.to_thread(flood.wait)
            _, device_gap = window.stop()
            await asyncio.sleep(2)
            heard = caller.remote_audio_frames
            await asyncio.sleep(1)
            result = ("%d checks sent, %d answered; longest device gap %.2f s; browser %s 2 s "
                      "after; %s"
                      % (flood.sent, flood.answered, device_gap,
                         "hears the call" if caller.remote_audio_frames > heard
                         else "hears nothing", target.outcome()))
            await caller.close()
            return result
        return run(scenario())
    return attack


def attacks(options):
    return [
        Attack("valid STUN checks from 30,000 source ports at 3,000/s",
               stun_from_many_ports(30000, 3000)),
    ]
