"""Real calls from headless Chromium to peergate, and the ways a call ends.

The browser runs the test page (page/call.js), which makes the call as a web
client does and reports each step back; see harness/browser.py.
"""

import json
import unittest

from browser import BrowserCall
from callsetup import CallSetup
import call_checks
import signalling

ICE_TIMEOUT = 30


class ChromiumCallTest(unittest.TestCase):

    def start_call(self, setup, **query):
        setup.gateway.start()
        setup.db.wait_for_write("ready", 5)
        return setup.adopt(BrowserCall(setup, **query))

    def bring_up(self, setup, **query):
        browser = self.start_call(setup, **query)
        browser.wait_ice("connected", ICE_TIMEOUT)
        setup.db.wait_for_write("running", 5)
        answer = signalling.check_call_messages(browser.messages(), setup.namespaces.gateway_ip)
        track = browser.page.wait_for(lambda r: r.get("kind") == "track", 5, "remote track")
        self.assertEqual(track["streamId"], "stream")
        return browser, answer

    def test_browser_call_refreshes_and_ends_when_status_set_idle(self):
        with CallSetup(self.id()) as setup:
            self.bring_up(setup)
            call_checks.check_refreshes(setup, count=1)
            call_checks.end_by_status_idle(setup)

    def test_browser_hanging_up_writes_idle(self):
        with CallSetup(self.id()) as setup:
            browser, _ = self.bring_up(setup)
            browser.hang_up()
            self.assertLess(call_checks.end_by_peer_leaving(setup, 20),
                            call_checks.CLOSED_PEER_NOTICED_S)

    def test_sigint_during_browser_call_ends_without_further_write(self):
        with CallSetup(self.id()) as setup:
            self.bring_up(setup)
            call_checks.end_by_sigint(setup)

    def test_browser_offer_that_cannot_be_applied_is_refused_and_the_call_waits(self):
        with CallSetup(self.id()) as setup:
            browser = self.start_call(setup, strip="fingerprint")
            closed = browser.page.wait_for(lambda r: r.get("kind") == "ws_closed", 20,
                                           "the refusal")
            self.assertEqual(closed["code"], 4010)
            self.assertEqual([json.loads(text)["data"] for text in browser.messages()], [{
                "reason": "offer refused", "text": "",
                "description": "Failed to set remote offer sdp: Called with SDP without DTLS "
                               "fingerprint."}])
            self.assertIsNone(setup.gateway.process.poll())
            self.assertEqual([status for status, _ in setup.db.status_writes()], ["ready"])

    def test_browser_call_negotiates_no_bandwidth_estimation(self):
        # The link has a fixed rate: the answer takes neither the header
        # extensions that only bandwidth estimation uses nor its feedback,
        # and keeps the ones the call does use.
        with CallSetup(self.id()) as setup:
            _, answer = self.bring_up(setup)
            sdp = answer["sdp"]
            for unused in ("transport-wide-cc", "abs-send-time", "transport-cc"):
                self.assertNotIn(unused, sdp)
            for used in ("urn:ietf:params:rtp-hdrext:ssrc-audio-level",
                         "urn:ietf:params:rtp-hdrext:sdes:mid", "a=rtcp-mux"):
                self.assertIn(used, sdp)
            call_checks.end_by_status_idle(setup)

    def test_browser_offer_with_video_keeps_the_audio(self):
        with CallSetup(self.id()) as setup:
            _, answer = self.bring_up(setup, video=1)
            call_checks.check_video_declined(answer["sdp"])
            call_checks.end_by_status_idle(setup)


if __name__ == "__main__":
    unittest.main()
