"""The signalling websocket of a running peergate, with real TLS clients.

Each test starts its own gateway (real MariaDB, a certificate made for the
test) inside a network namespace of its own, so that the host candidates it
gathers after an offer are on a test address only. What the gateway did
with a message is read from its log (PEERGATE_LOG=info): its own lines are
those written from the gateway's source files.

    /usr/bin/python3 websocket_test.py PEERGATE_BINARY [unittest args]
"""

import asyncio
import json
import os
import socket
import time
import unittest

import websockets

import call_token
from gateway import binary_from_command_line
from log_lines import GATEWAY
from process_usage import cpu_seconds
import running_gateway
from running_gateway import RunningGateway
import signalling

HERE = os.path.dirname(os.path.abspath(__file__))


def offer_sdp(name="offer.sdp"):
    with open(os.path.join(HERE, name)) as source:
        return source.read().replace("\n", "\r\n")


def refusal_reasons(gateway):
    """The reasons of the gateway's refused handshakes, in order; each line
    names the client (the test's, on loopback)."""
    reasons = []
    for line in gateway.session_lines():
        if line.startswith(GATEWAY.kRefusedFrom):
            client, reason = line[len(GATEWAY.kRefusedFrom):].split(GATEWAY.kRefusedBecause, 1)
            assert client == "127.0.0.1", line
            reasons.append(reason)
    return reasons


def run(coroutine):
    return asyncio.run(asyncio.wait_for(coroutine, 60))


async def marker(ws, gateway, number):
    """Sends a text that is not JSON and waits for the gateway to report it:
    everything sent before on the same connection has then been handled."""
    await ws.send("marker-%s" % number)
    await gateway.wait_for_line(GATEWAY.kUnknownMessage + "marker-%s" % number)


async def check_offer_answered(ws, gateway):
    """Sends an offer on `ws` and checks that the answer and the candidates
    come back on it."""
    await ws.send(signalling.offer_message(offer_sdp()))
    texts = await receive_texts(ws, 3)
    signalling.check_call_messages(texts, gateway.namespaces.gateway_ip)


async def receive_texts(ws, timeout):
    """Every text that arrives within `timeout` seconds."""
    texts = []
    deadline = time.monotonic() + timeout
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            return texts
        try:
            texts.append(await asyncio.wait_for(ws.recv(), left))
        except asyncio.TimeoutError:
            return texts


NO_SDP = '{"event":"offer","data":{"type":"offer"}}'
NO_SDP_LINE = GATEWAY.kOfferWithoutSdp


class WebsocketMessageTest(unittest.TestCase):
    """How incoming websocket messages reach the peer session."""

    def test_message_reading_rules(self):
        # (text sent, the peer session's line it causes, or None for silence)
        cases = [
            ("not json", GATEWAY.kUnknownMessage + "not json"),
            ('{"event":"offer","data":{"type":"offer","sdp":"bogus"}}',
             GATEWAY.kOfferSdpUnparsable + GATEWAY.kSdpParseError),
            (NO_SDP, NO_SDP_LINE),
            ('/* comment */ {"event":"offer","data":{"type":"offer"}} // more', NO_SDP_LINE),
            ('{"event":"offer","data":{"type":"answer","sdp":"v=0"}}', None),
            ('{"event":"Offer","data":{"type":"offer"}}', None),
            ('{"event":"answer","data":{"type":"answer","sdp":"v=0"}}', None),
            ('{"event":"offer"}', None),
            ('{"event":"offer","data":{}}', None),
            ('{"event":"candidate","data":{"sdpMid":"0","sdpMLineIndex":"0x",'
             '"candidate":"candidate:1 1 udp 1 198.18.0.9 9 typ host"}}',
             GATEWAY.kCandidateIncomplete),
            ('{"event":"candidate","data":{"sdpMid":"0","candidate":"x"}}',
             GATEWAY.kCandidateIncomplete),
            ('{"event":"candidate","data":{"sdpMid":"0","sdpMLineIndex":0,"candidate":"x"}}',
             GATEWAY.kCandidateUnparsable + GATEWAY.kSdpParseError),
            # Parsed, but nothing to apply it to before an offer.
            ('{"event":"candidate","data":{"sdpMid":"0","sdpMLineIndex":"0",'
             '"candidate":"candidate:1 1 udp 2122260223 198.18.0.9 40000 typ host"}}',
             GATEWAY.kCandidateRejected),
            # Only the text before the first NUL is read.
            ("still not json\0" + NO_SDP, GATEWAY.kUnknownMessage + "still not json"),
        ]

        async def scenario(gateway):
            # A connection of its own for each case: warnings about one
            # connection are logged only up to a few.
            for number, (text, line) in enumerate(cases):
                async with gateway.connect() as ws:
                    before = len(gateway.session_lines())
                    await ws.send(text)
                    await marker(ws, gateway, number)
                    new = gateway.session_lines()[before:-1]
                    self.assertEqual(new, [] if line is None else new[:1], text)
                    if line is None:
                        continue
                    self.assertEqual(len(new), 1, (text, new))
                    self.assertTrue(new[0].startswith(line), (text, new))

        with RunningGateway("reading") as gateway:
            run(scenario(gateway))

    def test_fragments_binary_frames_and_the_longest_message(self):
        longest = NO_SDP + " " * (65535 - len(NO_SDP))
        self.assertEqual(len(longest), 65535)

        async def scenario(gateway):
            async with gateway.connect() as ws:
                # Three websocket frames of one message: handed on once, joined.
                await ws.send(iter(['{"event":"of', 'fer","data":{"ty', 'pe":"offer"}}']))
                await marker(ws, gateway, 1)
                await ws.send(NO_SDP.encode())  # a binary frame, treated like text
                await marker(ws, gateway, 2)
            async with gateway.connect() as ws:
                await ws.send(longest)
                await marker(ws, gateway, 3)
                self.assertEqual(gateway.session_lines().count(NO_SDP_LINE), 3)
                self.assertFalse([line for line in gateway.session_lines()
                                  if line.startswith(GATEWAY.kUnknownMessage + "{")])

        with RunningGateway("fragments") as gateway:
            run(scenario(gateway))

    def test_oversize_message_closes_with_1009_and_serving_goes_on(self):
        async def scenario(gateway):
            async with gateway.connect() as ws:
                await ws.send(NO_SDP + " " * (65536 - len(NO_SDP)))
                with self.assertRaises(websockets.ConnectionClosed):
                    await asyncio.wait_for(ws.recv(), 5)
                self.assertEqual(ws.close_code, 1009)
            # Several pieces of a larger message, also across frames.
            async with gateway.connect() as ws:
                await ws.send(iter(["x" * 40000, "y" * 40000]))
                with self.assertRaises(websockets.ConnectionClosed):
                    await asyncio.wait_for(ws.recv(), 5)
                self.assertEqual(ws.close_code, 1009)
            async with gateway.connect() as ws:
                await ws.send(NO_SDP)
                await marker(ws, gateway, 1)
            warnings = [line for line in gateway.session_lines()
                        if line.startswith(GATEWAY.kMessageTooLong + "65535"
                                           + GATEWAY.kMessageTooLongAction)]
            self.assertEqual(len(warnings), 2)
            self.assertEqual(gateway.session_lines().count(NO_SDP_LINE), 1)
            self.assertTrue(gateway.gateway.running())

        with RunningGateway("oversize") as gateway:
            run(scenario(gateway))

    def test_plain_client_is_not_served(self):
        async def scenario(gateway):
            async with gateway.connect() as current:
                await marker(current, gateway, 1)
                with self.assertRaises((OSError, websockets.InvalidHandshake,
                                        asyncio.TimeoutError)):
                    async with websockets.connect("ws://localhost:%d/" % gateway.ws_port,
                                                  open_timeout=5) as ws:
                        await ws.send(NO_SDP)
                # The refused client took nothing from the current session.
                await check_offer_answered(current, gateway)
            self.assertNotIn(NO_SDP_LINE, gateway.session_lines())

        with RunningGateway("plain") as gateway:
            run(scenario(gateway))

    def test_https_visit_gets_a_page_and_the_session_stays(self):
        # A user accepts the self-signed certificate by opening the port in
        # the browser: that visit gets a short page at once, not a hang.
        async def scenario(gateway):
            async with gateway.connect() as current:
                await marker(current, gateway, 1)
                reader, writer = await asyncio.open_connection(
                    "localhost", gateway.ws_port, ssl=gateway.ssl_context())
                writer.write(b"GET / HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")
                await writer.drain()
                reply = await asyncio.wait_for(reader.read(), 5)
                writer.close()
                self.assertTrue(reply.startswith(b"HTTP/1.1 200"), reply[:80])
                self.assertIn(b"go back to the call page", reply)
                await check_offer_answered(current, gateway)

        with RunningGateway("visit") as gateway:
            run(scenario(gateway))


class CurrentSessionTest(unittest.TestCase):
    """Which connection the answer and the candidates go to."""

    def test_newest_connection_gets_the_answer_and_candidates(self):
        async def scenario(gateway):
            async with gateway.connect() as first, gateway.connect() as second:
                await marker(first, gateway, 1)
                await marker(second, gateway, 2)
                # The older connection's messages are still handled...
                await first.send(signalling.offer_message(offer_sdp()))
                texts = await receive_texts(second, 3)
                # ...but the replies go to the current one.
                self.assertEqual(await receive_texts(first, 0.2), [])
                answer = signalling.check_call_messages(texts, gateway.namespaces.gateway_ip)
                self.assertIn("a=msid:stream audio", answer["sdp"])

        with RunningGateway("current") as gateway:
            run(scenario(gateway))

    def test_offer_with_video_gets_the_video_declined(self):
        async def scenario(gateway):
            async with gateway.connect() as ws:
                await ws.send(signalling.offer_message(offer_sdp("offer_with_video.sdp")))
                texts = await receive_texts(ws, 3)
            answer = signalling.check_call_messages(texts, gateway.namespaces.gateway_ip)
            sections = answer["sdp"].split("\r\nm=")
            self.assertEqual(len(sections), 3, answer["sdp"])
            self.assertTrue(sections[1].startswith("audio 9 "), sections[1])
            self.assertIn("a=sendrecv", sections[1])
            self.assertTrue(sections[2].startswith("video 9 "), sections[2])
            self.assertIn("a=inactive", sections[2])
            self.assertIn("a=group:BUNDLE 0 1\r\n", answer["sdp"])
            self.assertEqual(gateway.db.status_writes()[-1][0], "ready")

        with RunningGateway("video") as gateway:
            run(scenario(gateway))

    def test_any_close_leaves_no_session_current(self):

        async def scenario(gateway):
            async with gateway.connect() as second_keeps_open:
                async with gateway.connect() as third:
                    await marker(third, gateway, 1)
                # The third, current connection has closed. So has, below,
                # the first, which was not current any more.
                await marker(second_keeps_open, gateway, 2)
                await second_keeps_open.send(signalling.offer_message(offer_sdp()))
                await gateway.wait_for_line(GATEWAY.kNoCurrentSession)
                self.assertEqual(await receive_texts(second_keeps_open, 1), [])
                async with gateway.connect() as fourth:
                    await marker(fourth, gateway, 3)
                    async with gateway.connect() as fifth:
                        await marker(fifth, gateway, 4)
                    # The older, not current, connection closing counts too.
                await second_keeps_open.send(signalling.offer_message(offer_sdp()))
                await gateway.wait_for_line(GATEWAY.kAnswerSet, count=2)
                self.assertEqual(await receive_texts(second_keeps_open, 1), [])
            # A new connection is current again: a new offer is answered there.
            async with gateway.connect() as last:
                await last.send(signalling.offer_message(offer_sdp()))
                texts = await receive_texts(last, 3)
                self.assertEqual(json.loads(texts[0])["event"], "answer")
                signalling.check_answer(texts[0])

        with RunningGateway("closes") as gateway:
            run(scenario(gateway))


class AllowedOriginsTest(unittest.TestCase):
    """PEERGATE_ALLOWED_ORIGINS refuses handshakes of pages from elsewhere."""

    def test_only_listed_origins_become_sessions(self):
        allowed = "https://calls.example.test, https://ops.example.test:8443"

        async def scenario(gateway):
            async with gateway.connect(origin="https://calls.example.test") as current:
                await marker(current, gateway, "first")
                for origin in ("https://evil.example.test", "https://calls.example.test.evil",
                               None):
                    with self.assertRaises(websockets.InvalidHandshake, msg=origin):
                        async with gateway.connect(origin=origin):
                            pass
                # A refused handshake never was a session: the current one stays.
                await check_offer_answered(current, gateway)
            async with gateway.connect(origin="https://ops.example.test:8443") as ws:
                await marker(ws, gateway, "second")
            refusals = refusal_reasons(gateway)
            self.assertEqual(refusals, [
                GATEWAY.kOriginRefused + origin + GATEWAY.kOriginRefusedReason
                for origin in ("https://evil.example.test", "https://calls.example.test.evil")
            ] + [GATEWAY.kNoOriginHeader])

        with RunningGateway("origins", {"PEERGATE_ALLOWED_ORIGINS": allowed}) as gateway:
            run(scenario(gateway))


SECRET = b"test secret of the call-control side"


class CallTokenTest(unittest.TestCase):
    """With a signalling secret, only a handshake with a valid token for
    this call becomes a session; without one, tokens are not looked at."""

    def token_cases(self, call_id):
        now = int(time.time())
        valid = call_token.query(SECRET, call_id)
        wrong_token = valid[:-4] + ("AAAA" if not valid.endswith("AAAA") else "BBBB")
        # (name, URL arguments, reason of the refusal with a secret)
        return [
            ("none", "", GATEWAY.kTokenMissing),
            ("other arguments only", "call=42", GATEWAY.kTokenMissing),
            ("malformed", "expires=soon&token=abc", GATEWAY.kTokenMalformed),
            ("token without expires", valid.split("&")[1], GATEWAY.kTokenMalformed),
            ("wrong", wrong_token, GATEWAY.kTokenWrong),
            ("another secret's", call_token.query(b"another secret, sixteen+", call_id),
             GATEWAY.kTokenWrong),
            ("another call's", call_token.query(SECRET, call_id + 1), GATEWAY.kTokenWrong),
            ("expired", call_token.query(SECRET, call_id, now - 2), GATEWAY.kTokenExpired),
            ("valid", valid, None),
        ]

    def test_token_table_with_the_secret_set(self):
        async def scenario(gateway):
            # A session with a valid token first: refused handshakes must
            # never take its place as the current session.
            async with gateway.connect() as current:
                await marker(current, gateway, "first")
                expected = []
                for name, query, reason in self.token_cases(gateway.db.call_id):
                    if reason is None:
                        async with gateway.connect(query) as ws:
                            await marker(ws, gateway, name)
                        continue
                    expected.append(reason)
                    # The library closes a refused handshake without a reply.
                    with self.assertRaises(websockets.InvalidHandshake, msg=name):
                        async with gateway.connect(query):
                            pass
                self.assertEqual(refusal_reasons(gateway), expected)
                # The valid one closed and left no session current; a new
                # valid one is current again and gets the answer.
            async with gateway.connect() as current:
                await check_offer_answered(current, gateway)
            self.assertNotIn(GATEWAY.kUnauthenticated, gateway.session_lines())

        with RunningGateway("tokens", secret=SECRET) as gateway:
            run(scenario(gateway))

    def test_without_a_secret_every_handshake_is_taken_and_one_line_says_so(self):
        async def scenario(gateway):
            for name, query, _ in self.token_cases(gateway.db.call_id):
                async with gateway.connect(query) as ws:
                    await marker(ws, gateway, name)
            self.assertEqual(refusal_reasons(gateway), [])
            self.assertEqual(gateway.session_lines().count(GATEWAY.kUnauthenticated), 1)

        with RunningGateway("no_secret") as gateway:
            run(scenario(gateway))


class ConnectionBoundsTest(unittest.TestCase):
    """PEERGATE_MAX_CONNECTIONS, and the 10 s a session has to send a
    message that the call accepts."""

    def test_connections_beyond_the_maximum_are_refused(self):
        async def scenario(gateway):
            async with gateway.connect() as first, gateway.connect() as second:
                await marker(first, gateway, 1)
                with self.assertRaises(websockets.InvalidHandshake):
                    async with gateway.connect():
                        pass
                self.assertEqual(refusal_reasons(gateway), [GATEWAY.kTooManySessions + "2"])
                await marker(second, gateway, 2)
            # Both closed: there is room again.
            async with gateway.connect() as third, gateway.connect() as fourth:
                await marker(third, gateway, 3)
                await check_offer_answered(fourth, gateway)
            self.assertEqual(len(refusal_reasons(gateway)), 1)

        with RunningGateway("max", {"PEERGATE_MAX_CONNECTIONS": "2"}) as gateway:
            run(scenario(gateway))

    def test_a_session_without_an_accepted_message_is_closed_after_10_s(self):
        async def scenario(gateway):
            async with gateway.connect() as idle, gateway.connect() as caller:
                opened = time.monotonic()
                await marker(idle, gateway, "not accepted")  # a message, but not one the call takes
                await check_offer_answered(caller, gateway)
                with self.assertRaises(websockets.ConnectionClosed):
                    await asyncio.wait_for(idle.recv(), 12)
                waited = time.monotonic() - opened
                self.assertEqual(idle.close_code, 1008)
                self.assertGreater(waited, 9.5)
                self.assertLess(waited, 11.5)
                # The caller's offer was accepted: it stays, past the 10 s.
                await marker(caller, gateway, "still open")
            closed = [line for line in gateway.session_lines()
                      if line.startswith(GATEWAY.kWebsocketFrom)]
            self.assertEqual(closed, [GATEWAY.kWebsocketFrom + "127.0.0.1"
                                      + GATEWAY.kIdleSessionClosed])

        with RunningGateway("idle") as gateway:
            run(scenario(gateway))


class DescriptorBudgetTest(unittest.TestCase):
    """A client that holds more connections than the descriptors allow."""

    def test_running_out_is_said_once_and_does_not_spin(self):
        # 256 descriptors leave room for 192 connections.
        held = 300

        async def scenario(gateway):
            sockets = []
            try:
                for _ in range(held):
                    sockets.append(socket.create_connection(("127.0.0.1", gateway.ws_port)))
                await asyncio.sleep(0.5)
                pid = gateway.gateway.process.pid
                before, started = cpu_seconds(pid), time.monotonic()
                await asyncio.sleep(2)
                share = (cpu_seconds(pid) - before) / (time.monotonic() - started)
                # A loop that woke for the refused connections again and
                # again would use the whole core.
                self.assertLess(share, 0.5)
                self.assertEqual([line for line in gateway.session_lines()
                                  if line.startswith(GATEWAY.kDescriptorsUsedUp)],
                                 [GATEWAY.kDescriptorsUsedUp + "192"
                                  + GATEWAY.kDescriptorsUsedUpAction])
            finally:
                for held_socket in sockets:
                    held_socket.close()
            # Once they are gone, the browser's connection gets in.
            async with gateway.connect() as ws:
                await check_offer_answered(ws, gateway)

        with RunningGateway("descriptors", descriptor_limit=256) as gateway:
            run(scenario(gateway))


class PeerTextLogTest(unittest.TestCase):
    """What a client sends cannot forge log lines or flood the log."""

    def test_line_feeds_and_esc_stay_in_one_escaped_line(self):
        forged = "error call 42 (peergate.cc:133): UpdateCallInfo failed"
        text = "a\n%s\r\n\x1b[31mred\x1b[0m\\" % forged

        async def scenario(gateway):
            async with gateway.connect() as ws:
                await ws.send(text)
                await marker(ws, gateway, 1)
                await ws.send("x" * 60000)
                await marker(ws, gateway, 2)
            log = gateway.gateway.log()
            self.assertNotIn("\x1b", log)
            self.assertFalse([line for line in log.splitlines() if line.startswith(forged)])
            unknown = [line for line in gateway.session_lines()
                       if line.startswith(GATEWAY.kUnknownMessage)]
            self.assertEqual(unknown[0], GATEWAY.kUnknownMessage
                             + "a\\x0A%s\\x0D\\x0A\\x1B[31mred\\x1B[0m\\x5C" % forged)
            self.assertEqual(unknown[2], GATEWAY.kUnknownMessage + "x" * 200 + "... (60000 bytes)")

        with RunningGateway("escapes") as gateway:
            run(scenario(gateway))

    def test_warnings_about_one_connection_stop_after_a_few_and_are_counted(self):
        async def scenario(gateway):
            async with gateway.connect() as ws:
                for number in range(200):
                    await ws.send("flood %d" % number)
                await ws.send(NO_SDP)  # handled after all of them
            async with gateway.connect() as ws:
                await marker(ws, gateway, "after")  # a new connection is heard again
            lines = gateway.session_lines()
            flood = [line for line in lines if line.startswith(GATEWAY.kUnknownMessage + "flood")]
            self.assertEqual(len(flood), 5)
            self.assertNotIn(NO_SDP_LINE, lines)
            self.assertIn(GATEWAY.kWebsocketFrom + "127.0.0.1" + GATEWAY.kWarningsNotLogged
                          + "196", lines)

        with RunningGateway("flood") as gateway:
            run(scenario(gateway))


if __name__ == "__main__":
    running_gateway.BINARY = binary_from_command_line("websocket_test.py")
    unittest.main()
