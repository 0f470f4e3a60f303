"""Real calls from an aiortc peer to peergate, and the ways a call ends.

Each test is its own ctest entry (run one with its unittest name) and builds
its own namespaces, database and certificate.
"""

import asyncio
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))

from aiortc_peer import AiortcCaller, remove_fingerprints  # noqa: E402
from callsetup import CallSetup  # noqa: E402
import signalling  # noqa: E402

READY_TIMEOUT = 5
ICE_TIMEOUT = 15


async def blocking(function, *args):
    # Database polls and process waits block; the peer's event loop must keep
    # running meanwhile (ICE checks, DTLS, RTP).
    return await asyncio.to_thread(function, *args)


class AiortcCallTest(unittest.TestCase):

    async def start_call(self, setup, video=False):
        """Starts the gateway and brings a call up to 'running'; returns the caller."""
        setup.gateway.start()
        await blocking(setup.db.wait_for_write, "ready", READY_TIMEOUT)
        caller = AiortcCaller(setup.ws_url, video=video)
        await caller.connect()
        await caller.offer()
        await caller.wait_ice_connected(ICE_TIMEOUT)
        await blocking(setup.db.wait_for_write, "running", 5)
        self.check_signalling(setup, caller)
        return caller

    def check_signalling(self, setup, caller):
        answers = caller.texts("answer")
        self.assertEqual(len(answers), 1, "one offer gets exactly one answer")
        answer = signalling.check_answer(answers[0])
        self.assertEqual(answer["type"], "answer")
        self.assertIn("a=msid:stream audio", answer["sdp"])
        candidates = [signalling.check_candidate(text) for text in caller.texts("candidate")]
        self.assertTrue(candidates, "the gateway trickles its candidates")
        for candidate in candidates:
            self.assertIn(" typ host", candidate["candidate"])
            self.assertIn(" %s " % setup.namespaces.gateway_ip, candidate["candidate"])
            self.assertEqual(candidate["sdpMLineIndex"], 0)
        first_candidate = min(t for t, text in caller.received if '"candidate"' in text)
        self.assertGreaterEqual(first_candidate, caller.times["answer_received"])

    def test_call_refreshes_and_ends_when_status_set_idle(self):
        async def scenario(setup):
            caller = await self.start_call(setup)
            updates = [setup.db.call_row()[2]]
            # Two refreshes of 'running', each more than 5 s after the last write.
            for _ in range(2):
                count = len(setup.db.status_writes())
                await blocking(setup.db.wait_for_write, "running", 7, count)
                updates.append(setup.db.call_row()[2])
            writes = setup.db.status_writes()
            self.assertEqual([s for s, _ in writes[-3:]], ["running"] * 3)
            for (_, earlier), (_, later) in zip(writes[-3:], writes[-2:]):
                self.assertGreater(later - earlier, 5.0)
                self.assertLess(later - earlier, 5.6)
            self.assertEqual(len(set(updates)), 3, "webrtcUpdate advances on each refresh")
            self.assertGreater(caller.remote_audio_frames, 0, "the gateway sends audio")

            setup.db.set_status("idle")
            ended = time.monotonic()
            self.assertEqual(await blocking(setup.gateway.wait_exit, 8), 0)
            self.assertLess(time.monotonic() - ended, 6.5)
            self.assertEqual(setup.db.call_row()[:2], ("idle", "running"))
            await caller.close()

        self.run_scenario(scenario)

    def test_peer_going_away_writes_idle(self):
        async def scenario(setup):
            caller = await self.start_call(setup)
            await caller.close()
            gone = time.time()
            idle_at = await blocking(setup.db.wait_for_write, "idle", 20)
            self.assertEqual(await blocking(setup.gateway.wait_exit, 5), 0)
            self.assertEqual(setup.db.status_writes()[-1][0], "idle")
            self.assertLess(idle_at - gone, 20)

        self.run_scenario(scenario)

    def test_sigint_ends_without_further_write(self):
        async def scenario(setup):
            caller = await self.start_call(setup)
            # Right after a write, so that no refresh is due for ~5 s.
            count = len(setup.db.status_writes())
            await blocking(setup.db.wait_for_write, "running", 7, count)
            writes = setup.db.status_writes()
            setup.gateway.interrupt()
            self.assertEqual(await blocking(setup.gateway.wait_exit, 5), 0)
            self.assertEqual(setup.db.status_writes(), writes)
            self.assertEqual(setup.db.call_row()[1], "running")
            await caller.close()

        self.run_scenario(scenario)

    def test_offer_that_cannot_be_answered_writes_error(self):
        async def scenario(setup):
            setup.gateway.start()
            await blocking(setup.db.wait_for_write, "ready", READY_TIMEOUT)
            caller = AiortcCaller(setup.ws_url)
            await caller.connect()
            # It parses, but a DTLS-only peer connection refuses it as remote
            # description, so creating the answer fails.
            await caller.offer(mangle_sdp=remove_fingerprints)
            await blocking(setup.db.wait_for_write, "error", 5)
            self.assertEqual(await blocking(setup.gateway.wait_exit, 5), 0)
            self.assertEqual([s for s, _ in setup.db.status_writes()], ["ready", "error"])
            self.assertEqual(caller.texts("answer"), [])
            await caller.close()

        self.run_scenario(scenario)

    def test_offer_with_video_keeps_the_audio(self):
        async def scenario(setup):
            caller = await self.start_call(setup, video=True)
            sdp = signalling.check_answer(caller.texts("answer")[0])["sdp"]
            video = [line for line in sdp.split("\r\n") if line.startswith("m=video")]
            self.assertEqual(len(video), 1, sdp)
            self.assertTrue(video[0].startswith("m=video 0 "), "video is declined: " + video[0])
            await asyncio.sleep(1)
            self.assertGreater(caller.remote_audio_frames, 0)
            setup.db.set_status("idle")
            self.assertEqual(await blocking(setup.gateway.wait_exit, 8), 0)
            await caller.close()

        self.run_scenario(scenario)

    def run_scenario(self, scenario):
        with CallSetup(self.id().rsplit(".", 1)[-1]) as setup:
            asyncio.run(asyncio.wait_for(scenario(setup), 90))
            self.assertNotIn("Fatal error", setup.gateway.log())


if __name__ == "__main__":
    unittest.main()
