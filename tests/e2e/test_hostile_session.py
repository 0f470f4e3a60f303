"""The browser's own session turned hostile, and checks from many addresses:
later offers that would end the call, floods of candidates, and valid
connectivity checks from ever new source ports. The call must go on as it
was (its row 'running', audio both ways), the gateway's loop must keep its
5 s refresh and end at once when told, and each defence says so in one
warning.
"""

import asyncio
import time
import unittest

from aiortc_call import READY_TIMEOUT, blocking, bring_up
from aiortc_peer import AiortcCaller, remove_fingerprints
from callsetup import CallSetup
import call_checks
from device import tone_device
from log_lines import GATEWAY, gateway_texts
import offer_variants
import signalling
from stun_flood import StunFlood, gateway_udp_candidate

# Bounded floods: each far past what the call takes, and what froze or
# ended the call before.
EMBEDDED_CANDIDATES = 900
CANDIDATE_MESSAGES = 10000
CHECK_PORTS = 3000
CHECKS_PER_SECOND = 1500


class HostileSessionTest(unittest.TestCase):

    async def check_call_goes_on(self, setup, caller, seconds=2.0):
        """For `seconds`: the row stays 'running', audio reaches the caller
        and 100 datagrams a second reach the device."""
        frames, started = caller.remote_audio_frames, time.time()
        await asyncio.sleep(seconds)
        datagrams = len(self.device.datagrams_between(started, time.time()))
        self.assertTrue(setup.gateway.running(), setup.gateway.log_tail())
        self.assertEqual(setup.db.status_writes()[-1][0], "running")
        self.assertGreater(caller.remote_audio_frames - frames, 40 * seconds)
        self.assertGreater(datagrams, 90 * seconds)

    def warnings(self, setup, text):
        return [line for line in gateway_texts(setup.gateway.log()) if line.startswith(text)]

    def test_later_offers_that_would_end_the_call_are_refused(self):
        refused = GATEWAY.kReofferRefused
        cases = [
            ("an ICE restart", offer_variants.restart_ice, refused + GATEWAY.kReofferIceRestart),
            ("a video m-line with a transport of its own", offer_variants.unbundled_video,
             refused + GATEWAY.kReofferOwnTransport),
            ("the audio m-line turned into video", offer_variants.audio_as_video,
             refused + GATEWAY.kReofferMLineChanged),
            ("a data channel only", offer_variants.data_channel_only,
             refused + GATEWAY.kReofferMLineChanged),
            ("no fingerprint", remove_fingerprints, refused + GATEWAY.kReofferDtlsChanged),
            ("an offer whose answer fails", offer_variants.without_rtcp_mux,
             GATEWAY.kReofferAnswerFailed),
        ]

        # In two calls: a session's warnings past the first five are only
        # counted.
        groups = [cases[:3], cases[3:]]

        async def scenario(setup, caller):
            await bring_up(setup, caller)
            first = caller.pc.localDescription.sdp
            for name, make_sdp, warning in groups.pop(0):
                with self.subTest(name):
                    answers = len(caller.texts("answer"))
                    before = len(self.warnings(setup, warning))
                    await caller.ws.send(signalling.offer_message(make_sdp(first)))
                    await self.check_call_goes_on(setup, caller)
                    self.assertEqual(len(caller.texts("answer")), answers)
                    self.assertEqual(len(self.warnings(setup, warning)), before + 1)
            # A later offer that keeps what runs is answered, as ever, and
            # the call goes on.
            await caller.ws.send(signalling.offer_message(first))
            deadline = time.monotonic() + 5
            while len(caller.texts("answer")) < 2 and time.monotonic() < deadline:
                await asyncio.sleep(0.05)
            self.assertEqual(len(caller.texts("answer")), 2)
            await self.check_call_goes_on(setup, caller)

        while groups:
            self.run_scenario(scenario)

    def test_candidates_beyond_the_budget_leave_the_loop_on_time(self):
        async def scenario(setup, caller):
            address = setup.namespaces.gateway_ip
            await caller.connect()
            await caller.offer(mangle_sdp=lambda sdp: offer_variants.with_candidates(
                sdp, EMBEDDED_CANDIDATES, address))
            await caller.wait_ice_connected(15)
            await blocking(setup.db.wait_for_write, "running", 5)
            lines = offer_variants.candidate_lines(CANDIDATE_MESSAGES, address,
                                                   first_port=30000)
            for line in lines:
                await caller.ws.send(signalling.candidate_message("0", 0, line))
            # Two refreshes on time after the flood, the call going on.
            await blocking(call_checks.check_refreshes, setup)
            await self.check_call_goes_on(setup, caller)
            self.assertEqual(len(self.warnings(setup, GATEWAY.kCandidateDropped)), 1)
            # Ended at once when told: the loop was never held long.
            await blocking(call_checks.end_by_sigint, setup)
            dropped = self.warnings(setup, GATEWAY.kCandidatesDropped)
            self.assertEqual(len(dropped), 1)
            count = int(dropped[0][len(GATEWAY.kCandidatesDropped):])
            self.assertGreater(count, EMBEDDED_CANDIDATES + CANDIDATE_MESSAGES - 100)

        self.run_scenario(scenario)

    def test_checks_from_many_source_ports_leave_the_call_running(self):
        async def scenario(setup, caller):
            await bring_up(setup, caller)
            # What someone who has read the gateway's ICE password can send.
            gateway_ufrag, gateway_password = offer_variants.ice_credentials(
                signalling.check_answer(caller.texts("answer")[0])["sdp"])
            browser_ufrag, _ = offer_variants.ice_credentials(caller.pc.localDescription.sdp)
            destination = gateway_udp_candidate(caller.texts("candidate"))
            with StunFlood(setup.namespaces, setup.namespaces.gateway_ns, destination,
                           "%s:%s" % (gateway_ufrag, browser_ufrag), gateway_password,
                           CHECK_PORTS, CHECKS_PER_SECOND) as flood:
                await self.check_call_goes_on(setup, caller, CHECK_PORTS / CHECKS_PER_SECOND)
                await blocking(flood.wait, 10)
            self.assertEqual(flood.sent, CHECK_PORTS)
            # Few sources became the call's; the checks of the rest did
            # not reach its ICE agent.
            self.assertLess(flood.answered, CHECK_PORTS / 100)
            await self.check_call_goes_on(setup, caller)
            self.assertEqual(len(self.warnings(setup, GATEWAY.kCandidateDropped)), 1)

        self.run_scenario(scenario)

    def run_scenario(self, scenario):
        async def run_and_hang_up(setup):
            caller = AiortcCaller(setup.ws_url)
            try:
                await asyncio.wait_for(scenario(setup, caller), 100)
            finally:
                await asyncio.wait_for(caller.close(), 10)

        with CallSetup(self.id().rsplit(".", 1)[-1], log="warning") as setup:
            self.device = tone_device(setup)
            setup.gateway.start()
            setup.db.wait_for_write("ready", READY_TIMEOUT)
            asyncio.run(run_and_hang_up(setup))
            self.assertNotIn("Fatal error", setup.gateway.log())


if __name__ == "__main__":
    unittest.main()
