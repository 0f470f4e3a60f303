"""Real calls from an aiortc peer to peergate, and the ways a call ends.

Each test is its own ctest entry (run one with its unittest name) and builds
its own namespaces, database and certificate.
"""

import asyncio
import json
import unittest

from aiortc_call import ICE_TIMEOUT, READY_TIMEOUT, blocking, bring_up
from aiortc_peer import AiortcCaller, remove_fingerprints, wrong_fingerprints
from callsetup import CallSetup
from device import DeviceSimulator
import call_checks
from log_lines import GATEWAY, gateway_texts
import signalling



class AiortcCallTest(unittest.TestCase):

    async def start_call(self, setup, video=False):
        """Starts the gateway and brings a call up to 'running'; returns the caller."""
        setup.gateway.start()
        await blocking(setup.db.wait_for_write, "ready", READY_TIMEOUT)
        caller = self.new_caller(setup, video=video)
        await bring_up(setup, caller)
        return caller

    def test_call_refreshes_and_ends_when_status_set_idle(self):
        async def scenario(setup):
            await self.start_call(setup)
            await blocking(call_checks.check_refreshes, setup)
            await blocking(call_checks.end_by_status_idle, setup)

        self.run_scenario(scenario)

    def test_peer_going_away_writes_idle(self):
        async def scenario(setup):
            caller = await self.start_call(setup)
            await caller.close()
            took = await blocking(call_checks.end_by_peer_leaving, setup, 20)
            self.assertLess(took, call_checks.CLOSED_PEER_NOTICED_S)

        self.run_scenario(scenario)

    def test_sigint_ends_without_further_write(self):
        async def scenario(setup):
            await self.start_call(setup)
            await blocking(call_checks.end_by_sigint, setup)

        self.run_scenario(scenario)

    def test_offer_the_library_cannot_apply_is_refused_and_the_next_caller_runs(self):
        async def scenario(setup):
            setup.gateway.start()
            await blocking(setup.db.wait_for_write, "ready", READY_TIMEOUT)
            refused = self.new_caller(setup)
            await refused.connect()
            # It parses, but a DTLS-only peer connection cannot apply it.
            await refused.offer(mangle_sdp=remove_fingerprints)
            await asyncio.wait_for(refused.ws.wait_closed(), 5)
            self.assertEqual((refused.ws.close_code, refused.ws.close_reason),
                             (4010, "offer refused"))
            self.assertEqual([json.loads(text)["data"] for text in refused.texts("error")], [{
                "reason": "offer refused", "text": "",
                "description": "Failed to set remote offer sdp: Called with SDP without DTLS "
                               "fingerprint."}])
            self.assertEqual(refused.texts("answer"), [])
            # The call was never taken: the next peer's call runs.
            await bring_up(setup, self.new_caller(setup))
            self.assertEqual([status for status, _ in setup.db.status_writes()],
                             ["ready", "running"])

        self.run_scenario(scenario)

    # A call whose DTLS handshake fails, or keys no media, is a failed call:
    # 'error' and one error line naming the cause (the gateway runs at
    # PEERGATE_LOG=error), and the process ends.
    def check_call_without_media(self, cause, mangle_sdp=None, **caller_options):
        async def scenario(setup):
            setup.gateway.start()
            await blocking(setup.db.wait_for_write, "ready", READY_TIMEOUT)
            caller = self.new_caller(setup, **caller_options)
            await caller.connect()
            await caller.offer(mangle_sdp=mangle_sdp)
            await blocking(call_checks.check_error_ending, setup)
            texts = gateway_texts(setup.gateway.log())
            self.assertEqual(len([text for text in texts if text.startswith(cause)]), 1,
                             "\n".join(texts))

        self.run_scenario(scenario, log="error")

    def test_wrong_fingerprint_fails_the_call(self):
        self.check_call_without_media(GATEWAY.kDtlsFailed, mangle_sdp=wrong_fingerprints)

    def test_no_common_srtp_profile_fails_the_call(self):
        # The gateway offers AES_CM_128_HMAC_SHA1_80 only; the handshake then
        # completes without a profile.
        self.check_call_without_media(GATEWAY.kNoSrtpProfile,
                                      srtp_profiles=b"SRTP_AES128_CM_SHA1_32")

    def test_overlong_candidate_fields_leave_the_call_running(self):
        # Each of these aborted the process inside the media library, at
        # PEERGATE_LOG=warning and info; they are refused at every level and
        # the call goes on.
        long_name = "a" * 1100
        lines = ["candidate:1 2 udp 2122260223 %s 50000 typ host generation 0" % long_name,
                 "candidate:1 2 udp 2122260223 %s.local 50000 typ host" % long_name,
                 "candidate:1 1 udp 1686052607 198.18.0.9 50000 typ srflx raddr %s rport 9"
                 % long_name]

        async def scenario(setup):
            device = setup.adopt(DeviceSimulator(setup.namespaces, setup.audio_port))
            caller = await self.start_call(setup)
            for line in lines:
                await caller.ws.send(signalling.candidate_message("0", 0, line))
            # And a new offer carrying such a candidate.
            sdp = caller.pc.localDescription.sdp.rstrip("\r\n") + "\r\na=" + lines[0] + "\r\n"
            await caller.ws.send(signalling.offer_message(sdp))
            datagrams = len(device.received)
            await asyncio.sleep(1.0)
            self.assertTrue(setup.gateway.running(), setup.gateway.log_tail())
            # The caller's voice still reaches the device, 100 datagrams a second.
            self.assertGreater(len(device.received), datagrams + 80)
            await blocking(call_checks.end_by_status_idle, setup)
            refused = [text for text in gateway_texts(setup.gateway.log())
                       if text.startswith((
                           GATEWAY.kCandidateUnparsable + GATEWAY.kSdpParseError + GATEWAY.kBadField,
                           GATEWAY.kOfferSdpUnparsable + GATEWAY.kSdpParseError
                           + GATEWAY.kOfferLine))]
            self.assertEqual(len(refused), 4 if setup.log in ("warning", "info", "verbose") else 0)
            # Quoted cut: a bounded line for an unbounded field.
            self.assertTrue(all(len(text) < 400 for text in refused), refused)

        for level in ("none", "error", "warning", "info", "verbose"):
            with self.subTest(level=level):
                self.run_scenario(scenario, log=level)

    def test_offer_with_video_gets_the_video_declined(self):
        async def scenario(setup):
            setup.gateway.start()
            await blocking(setup.db.wait_for_write, "ready", READY_TIMEOUT)
            caller = self.new_caller(setup, video=True)
            await caller.connect()
            await caller.offer()
            answer = await caller.wait_answer(5)
            call_checks.check_video_declined(signalling.check_answer(answer)["sdp"])
            if caller.errors:
                # aiortc cannot apply an answer with a rejected (port 0)
                # m-section; the call is then the Chromium test's to make,
                # and here the gateway must simply go on serving.
                await blocking(setup.db.wait_for_write, "ready", 7, 1)
                await blocking(call_checks.end_by_status_idle, setup, "ready")
                return
            await caller.wait_ice_connected(ICE_TIMEOUT)
            await blocking(setup.db.wait_for_write, "running", 5)
            await blocking(call_checks.end_by_status_idle, setup)

        self.run_scenario(scenario)

    def new_caller(self, setup, **options):
        caller = AiortcCaller(setup.ws_url, **options)
        self.callers.append(caller)
        return caller

    def run_scenario(self, scenario, log="info"):
        self.callers = []

        async def run_and_hang_up(setup):
            try:
                await asyncio.wait_for(scenario(setup), 90)
            finally:
                for caller in self.callers:
                    await asyncio.wait_for(caller.close(), 10)

        with CallSetup(self.id().rsplit(".", 1)[-1], log=log) as setup:
            asyncio.run(run_and_hang_up(setup))
            self.assertNotIn("Fatal error", setup.gateway.log())


if __name__ == "__main__":
    unittest.main()
