"""The signalling websocket of a running peergate, with real TLS clients.

Each test starts its own gateway (real MariaDB, a certificate made for the
test) inside a network namespace of its own, so that the host candidates it
gathers after an offer are on a test address only. What the gateway did
with a message is read from its log (PEERGATE_LOG=info): its own lines are
those written from the gateway's source files.

    /usr/bin/python3 websocket_test.py PEERGATE_BINARY [unittest args]
"""

import asyncio
import contextlib
import json
import os
import shutil
import socket
import ssl
import subprocess
import tempfile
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


async def refusal(gateway, query=None, **options):
    """Opens a websocket that the gateway refuses: the upgrade completes and
    the gateway closes it at once. (close code, reason)."""
    async with gateway.connect(query, **options) as ws:
        try:
            text = await asyncio.wait_for(ws.recv(), 5)
        except websockets.ConnectionClosed:
            return ws.close_code, ws.close_reason
        raise AssertionError("a refused websocket got %r" % text)


async def closing(ws, timeout=5):
    """Waits for the gateway to close `ws`: (close code, reason)."""
    with contextlib.suppress(websockets.ConnectionClosed):
        while True:
            await asyncio.wait_for(ws.recv(), timeout)
    return ws.close_code, ws.close_reason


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

    def test_refused_offer_is_told_its_line_and_its_connection_closed(self):
        lines = offer_sdp().split("\r\n")
        # (the offer, the peer's line refused (None: no line), the
        # refusal's description)
        cases = [
            ("bogus", 1, "Expect line: v="),
            # The gateway's own check, after a line that it drops (a stream
            # id with an '@', as webrtcbin writes it) and that still counts.
            ("\r\n".join(lines[:7] + ["a=ssrc:1001 msid:user1@host-2 track",
                                       "a=setup:holdconn"] + lines[7:]),
             9, "bad a=setup"),
            # The media library's parser.
            ("\r\n".join(lines[:7] + ["a=rtpmap:abc opus/48000"] + lines[7:]), 8,
             "Invalid value: abc."),
            # Nothing left for the library: the first line is where v= was due.
            ("a=ssrc:1 msid:@\r\n" * 3, 1, GATEWAY.kOfferAllLinesLeftOut),
            ("", None, GATEWAY.kOfferEmpty),
        ]

        async def scenario(gateway):
            for sdp, line, description in cases:
                async with gateway.connect() as ws:
                    await ws.send(signalling.offer_message(sdp))
                    message = json.loads(await asyncio.wait_for(ws.recv(), 5))
                    with self.assertRaises(websockets.ConnectionClosed):
                        await asyncio.wait_for(ws.recv(), 5)
                expected = {"reason": "offer refused", "text": "", "description": description}
                if line is not None:
                    expected.update(line=line, text=sdp.split("\r\n")[line - 1])
                self.assertEqual(message, {"event": "error", "data": expected})
                self.assertEqual((ws.close_code, ws.close_reason), (4010, "offer refused"))
                warning = GATEWAY.kOfferSdpUnparsable + GATEWAY.kSdpParseError
                self.assertTrue([text for text in gateway.session_lines()
                                 if text.startswith(warning) and description in text])
            # Nothing else changed: the next offer is answered.
            async with gateway.connect() as ws:
                await check_offer_answered(ws, gateway)
            self.assertEqual(gateway.db.status_writes()[-1][0], "ready")

        with RunningGateway("refused") as gateway:
            run(scenario(gateway))

    def test_offer_the_media_library_cannot_apply_is_refused_and_the_call_waits(self):
        lines = offer_sdp().split("\r\n")
        extra_section = ["m=audio 9 UDP/TLS/RTP/SAVPF 111", "c=IN IP4 0.0.0.0", "a=mid:1",
                         "a=rtpmap:111 opus/48000/2"]
        # (the offer, which parses, and why the library refuses it)
        cases = [
            ("\r\n".join(lines[:7] + ["a=extmap:1 urn:ietf:params:rtp-hdrext:ssrc-audio-level",
                                       "a=extmap:1 urn:ietf:params:rtp-hdrext:sdes:mid"]
                          + lines[7:]),
             "Failed to set remote offer sdp: Failed to set remote audio description send "
             "parameters for m-section with mid='0'."),
            ("\r\n".join(lines[:-1] + extra_section + [""]),
             "Failed to set remote offer sdp: Called with SDP without DTLS fingerprint."),
        ]

        async def scenario(gateway):
            for sdp, description in cases:
                async with gateway.connect() as ws:
                    await ws.send(signalling.offer_message(sdp))
                    message = json.loads(await asyncio.wait_for(ws.recv(), 5))
                    self.assertEqual(await closing(ws), (4010, "offer refused"))
                self.assertEqual(message, {"event": "error", "data": {
                    "reason": "offer refused", "text": "", "description": description}})
                await gateway.wait_for_line(GATEWAY.kFirstOfferNotAnswered + description)
            # The call was never taken: another connection's offer is answered.
            async with gateway.connect() as ws:
                await check_offer_answered(ws, gateway)
            self.assertEqual([state for state, _ in gateway.db.status_writes()], ["ready"])

        with RunningGateway("library-refused") as gateway:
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

    def test_https_visit_gets_a_page_and_the_connection_closes(self):
        # A user accepts the self-signed certificate by opening the port in
        # the browser: that visit gets a short page at once, not a hang, and
        # the connection closes after it even when the browser would keep it.
        async def scenario(gateway):
            async with gateway.connect() as current:
                await marker(current, gateway, 1)
                for connection in ("close", "keep-alive"):
                    reader, writer = await asyncio.open_connection(
                        "localhost", gateway.ws_port, ssl=gateway.ssl_context())
                    writer.write(b"GET / HTTP/1.1\r\nHost: localhost\r\nConnection: %s\r\n\r\n"
                                 % connection.encode())
                    await writer.drain()
                    reply = await asyncio.wait_for(reader.read(), 5)  # to the end
                    writer.close()
                    self.assertTrue(reply.startswith(b"HTTP/1.1 200"), reply[:80])
                    self.assertIn(b"\r\nconnection: close\r\n", reply.lower())
                    self.assertIn(b"go back to the call page", reply)
                await check_offer_answered(current, gateway)

        with RunningGateway("visit") as gateway:
            run(scenario(gateway))


class CurrentSessionTest(unittest.TestCase):
    """Which connection the answer and the candidates go to, and whose
    messages the call takes."""

    def test_the_offering_connection_is_the_caller_and_the_others_go(self):
        async def scenario(gateway):
            async with gateway.connect() as first, gateway.connect() as second:
                await marker(first, gateway, 1)
                await marker(second, gateway, 2)
                # Before an offer, the older connection's messages are handled
                # too; the one whose offer the call takes is its caller and
                # gets the replies, although a newer one was open.
                await first.send(signalling.offer_message(offer_sdp()))
                texts = await receive_texts(first, 3)
                answer = signalling.check_call_messages(texts, gateway.namespaces.gateway_ip)
                self.assertIn("a=msid:stream audio", answer["sdp"])
                self.assertEqual(await closing(second), (4004, "call token already used"))
                # No other connection is a session any more.
                self.assertEqual(await refusal(gateway), (4004, "call token already used"))
                await marker(first, gateway, 3)
            self.assertEqual(refusal_reasons(gateway), [GATEWAY.kCallTaken])
            self.assertIn(GATEWAY.kWebsocketFrom + "127.0.0.1" + GATEWAY.kNotTheCaller,
                          gateway.session_lines())
            # The caller gone, the call takes nobody.
            self.assertEqual(await refusal(gateway), (4004, "call token already used"))

        with RunningGateway("caller") as gateway:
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


class AllowedOriginsTest(unittest.TestCase):
    """PEERGATE_ALLOWED_ORIGINS refuses handshakes of pages from elsewhere."""

    def test_only_listed_origins_become_sessions(self):
        allowed = "https://calls.example.test, https://ops.example.test:8443"

        async def scenario(gateway):
            async with gateway.connect(origin="https://calls.example.test") as current:
                await marker(current, gateway, "first")
                for origin in ("https://evil.example.test", "https://calls.example.test.evil",
                               None):
                    self.assertEqual(await refusal(gateway, origin=origin),
                                     (4005, "origin not allowed"), origin)
                async with gateway.connect(origin="https://ops.example.test:8443") as ws:
                    await marker(ws, gateway, "second")
                # A refused handshake never was a session: the first one is
                # still there to make the call.
                await check_offer_answered(current, gateway)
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
        valid = call_token.query(SECRET, call_id, now + 298)
        wrong_token = valid[:-4] + ("AAAA" if not valid.endswith("AAAA") else "BBBB")
        not_valid = (4002, "call token not valid")
        # (name, URL arguments, with a secret: the refusal's reason and close)
        return [
            ("none", "", GATEWAY.kTokenMissing, (4001, "no call token")),
            ("other arguments only", "call=42", GATEWAY.kTokenMissing, (4001, "no call token")),
            ("malformed", "expires=soon&token=abc", GATEWAY.kTokenMalformed, not_valid),
            ("token without expires", valid.split("&")[1], GATEWAY.kTokenMalformed, not_valid),
            ("wrong", wrong_token, GATEWAY.kTokenWrong, not_valid),
            ("another secret's", call_token.query(b"another secret, sixteen+", call_id),
             GATEWAY.kTokenWrong, not_valid),
            ("another call's", call_token.query(SECRET, call_id + 1), GATEWAY.kTokenWrong,
             not_valid),
            ("beyond PEERGATE_TOKEN_MAX_SECONDS", call_token.query(SECRET, call_id, now + 660),
             GATEWAY.kTokenTooFarAhead, not_valid),
            ("expired", call_token.query(SECRET, call_id, now - 2), GATEWAY.kTokenExpired,
             (4003, "call token expired")),
            # Not the token of the test's current session: a second
            # connection with that one would take its place.
            ("valid", call_token.query(SECRET, call_id, now + 299), None, None),
            ("valid to the end of its longest life", call_token.query(SECRET, call_id, now + 590),
             None, None),
            # Wherever the token stands among a page's own arguments.
            ("valid after 20 other arguments", "&".join("a%d=x" % n for n in range(20)) + "&"
             + call_token.query(SECRET, call_id, now + 297), None, None),
            ("valid after a 1,000-byte argument", "page=" + "x" * 1000 + "&"
             + call_token.query(SECRET, call_id, now + 296), None, None),
        ]

    def test_token_table_with_the_secret_set(self):
        async def scenario(gateway):
            # Made before the first session's token, so that no case's token
            # is that one (they would share an expiry a second later).
            cases = self.token_cases(gateway.db.call_id)
            # A session with a valid token first: refused handshakes must
            # never take its place as the current session.
            async with gateway.connect() as current:
                await marker(current, gateway, "first")
                expected = []
                for name, query, reason, close in cases:
                    if reason is None:
                        async with gateway.connect(query) as ws:
                            await marker(ws, gateway, name)
                        continue
                    expected.append(reason)
                    self.assertEqual(await refusal(gateway, query), close, name)
                self.assertEqual(refusal_reasons(gateway), expected)
                # The refused ones never were sessions; the first one's
                # offer makes it the caller, and the answer comes to it.
                await check_offer_answered(current, gateway)
            self.assertNotIn(GATEWAY.kUnauthenticated, gateway.session_lines())

        with RunningGateway("tokens", {"PEERGATE_TOKEN_MAX_SECONDS": "600"},
                            secret=SECRET) as gateway:
            run(scenario(gateway))

    def test_one_caller_per_token_and_a_reload_before_the_offer(self):
        used = (4004, "call token already used")

        async def scenario(gateway):
            now = int(time.time())
            token = call_token.query(SECRET, gateway.db.call_id, now + 300)
            other = call_token.query(SECRET, gateway.db.call_id, now + 200)
            # While a connection with the token is open, it holds it: one
            # that copied the token cannot push the page out.
            async with gateway.connect(token) as first_page:
                async with gateway.connect(token) as copied:
                    self.assertEqual(await closing(copied), used)
                await marker(first_page, gateway, "holder")
            # A reloaded page, its old connection closed, takes it again
            # until an offer is taken.
            async with gateway.connect(token) as page:
                async with gateway.connect(other) as other_page:
                    await check_offer_answered(page, gateway)
                    self.assertEqual(await closing(other_page), used)
                # Once its offer is taken, no handshake gets in, whatever its
                # token.
                for query in (token, other):
                    self.assertEqual(await refusal(gateway, query), used)
                await marker(page, gateway, "caller")
            self.assertEqual(refusal_reasons(gateway), [GATEWAY.kCallTaken] * 2)
            closed = GATEWAY.kWebsocketFrom + "127.0.0.1"
            self.assertEqual(gateway.session_lines().count(closed + GATEWAY.kTokenHeld), 1)
            self.assertEqual(gateway.session_lines().count(closed + GATEWAY.kNotTheCaller), 1)
            # The caller's token does not open the call again after it closed.
            self.assertEqual(await refusal(gateway, token), used)

        with RunningGateway("one_caller", secret=SECRET) as gateway:
            run(scenario(gateway))

    def test_a_token_opens_one_process_only(self):
        # A restart, or the next attempt on the call's row: a process after
        # the first, on the same host, for the same call.
        shared = tempfile.mkdtemp(prefix="used-tokens-")
        self.addCleanup(shutil.rmtree, shared, True)
        used_dir = os.path.join(shared, "used")
        now = int(time.time())
        first_token = call_token.query(SECRET, 42, now + 300)
        later_token = call_token.query(SECRET, 42, now + 200)
        for number, (token, close) in enumerate([(first_token, None),
                                                 (first_token, (4004, "call token already used")),
                                                 (later_token, None)]):
            with self.subTest(number), RunningGateway(
                    "used_%d" % number, {"PEERGATE_USED_TOKENS_DIR": used_dir},
                    secret=SECRET) as gateway:
                if close is None:
                    async def scenario():
                        async with gateway.connect(token) as ws:
                            await marker(ws, gateway, "taken")
                    run(scenario())
                else:
                    self.assertEqual(run(refusal(gateway, token)), close)
                    self.assertEqual(refusal_reasons(gateway), [GATEWAY.kTokenUsedBefore])
                self.assertNotIn(GATEWAY.kUsedTokensUnrecorded, gateway.gateway.log())
        # Without a directory it can use, a line says so, and tokens are taken.
        with RunningGateway("used_none", {"PEERGATE_USED_TOKENS_DIR": "/proc/no/such"},
                            secret=SECRET) as gateway:
            async def scenario():
                async with gateway.connect(first_token) as ws:
                    await marker(ws, gateway, "unrecorded")
            run(scenario())
            self.assertEqual(len([line for line in gateway.session_lines()
                                  if line.startswith(GATEWAY.kUsedTokensUnrecorded)]), 1)

    def test_without_a_secret_every_handshake_is_taken_and_one_line_says_so(self):
        async def scenario(gateway):
            for name, query, _, _ in self.token_cases(gateway.db.call_id):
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
                self.assertEqual(await refusal(gateway), (4006, "no room for another connection"))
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
            async with gateway.connect() as idle:
                opened = time.monotonic()
                await marker(idle, gateway, "not accepted")  # a message, but not one the call takes
                self.assertEqual((await closing(idle, 12))[0], 1008)
                waited = time.monotonic() - opened
                self.assertGreater(waited, 9.5)
                self.assertLess(waited, 11.5)
            # A caller whose offer was accepted stays, past the 10 s.
            async with gateway.connect() as caller:
                opened = time.monotonic()
                await check_offer_answered(caller, gateway)
                await asyncio.sleep(opened + 10.5 - time.monotonic())
                await marker(caller, gateway, "still open")
            closed = [line for line in gateway.session_lines()
                      if line.startswith(GATEWAY.kWebsocketFrom)]
            self.assertEqual(closed, [GATEWAY.kWebsocketFrom + "127.0.0.1"
                                      + GATEWAY.kIdleSessionClosed])

        with RunningGateway("idle") as gateway:
            run(scenario(gateway))


def connections_from(sources, port, count_each):
    """TCP connections to the gateway from each of `sources` (loopback
    addresses), `count_each` apiece, sending nothing."""
    return [socket.create_connection(("127.0.0.1", port), source_address=(source, 0))
            for source in sources for _ in range(count_each)]


def kept(connections, wait=0.5):
    """Those of `connections` that the gateway has not closed after `wait` s."""
    time.sleep(wait)
    still_open = []
    for connection in connections:
        connection.setblocking(False)
        try:
            closed = connection.recv(1) == b""
        except BlockingIOError:
            closed = False
        except OSError:
            closed = True
        if not closed:
            still_open.append(connection)
    return still_open


class PendingConnectionsTest(unittest.TestCase):
    """Connections that have not become a session with a call token: each
    address holds a share of them, all of them stay within half the
    descriptor budget, new ones from one address come at a bounded rate,
    and each has 5 s to become a session."""

    def test_crowds_are_held_to_their_share_and_the_browser_gets_in(self):
        # 256 descriptors leave room for 192 connections, 96 of them pending.
        async def scenario(gateway):
            port = gateway.ws_port
            held = []
            try:
                # One address: 16 at once.
                one = connections_from(["127.0.0.2"], port, 24)
                self.assertEqual(len(kept(one)), 16)
                held += one
                # Many addresses, more than the total in all: the total holds,
                # with room made from the address holding the most.
                many = connections_from(["127.0.1.%d" % n for n in range(1, 41)], port, 5)
                self.assertLessEqual(len(kept(held + many)), 96)
                held += many
                pid = gateway.gateway.process.pid
                before, started = cpu_seconds(pid), time.monotonic()
                await asyncio.sleep(1)
                # A loop that woke for the refused connections again and
                # again would use the whole core.
                self.assertLess((cpu_seconds(pid) - before) / (time.monotonic() - started), 0.5)
                # Meanwhile the browser's own address gets in.
                async with gateway.connect() as ws:
                    await check_offer_answered(ws, gateway)
            finally:
                for connection in held:
                    connection.close()
            lines = gateway.session_lines()
            self.assertIn(GATEWAY.kConnectionFrom + "127.0.0.2" + GATEWAY.kEvicted + "16"
                          + GATEWAY.kEvictedSourceFull, lines)
            self.assertTrue(any(GATEWAY.kEvicted in line for line in lines))
            self.assertNotIn(GATEWAY.kDescriptorsUsedUp, gateway.gateway.log())

        with RunningGateway("crowds", descriptor_limit=256) as gateway:
            run(scenario(gateway))

    def test_a_crowd_on_the_callers_own_address_or_its_64_leaves_it_room(self):
        # A crowd behind the caller's own IPv4 address (a shared NAT, the
        # same host), and one on another host of the caller's IPv6 /64.
        async def scenario(gateway):
            port = gateway.ws_port
            held = connections_from(["127.0.0.1"], port, 16)
            try:
                self.assertEqual(len(kept(held)), 16)
                async with gateway.connect() as ws:
                    await marker(ws, gateway, "ipv4")
                # Now IPv6 (after the IPv4 caller: "localhost" would be ::1).
                subprocess.run(["sysctl", "-q", "-w", "net.ipv6.conf.lo.disable_ipv6=0"],
                               check=True)
                for address in ("fd00:20::1/64", "fd00:20::2/64"):
                    subprocess.run(["ip", "addr", "add", address, "dev", "lo", "nodad"],
                                   check=True)
                crowd = [socket.create_connection(("fd00:20::1", port), source_address=(
                    "fd00:20::1", 0)) for _ in range(16)]
                held += crowd
                self.assertEqual(len(kept(crowd)), 16)
                context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
                context.check_hostname = False
                context.verify_mode = ssl.CERT_NONE
                async with websockets.connect("wss://[fd00:20::1]:%d/" % port, ssl=context,
                                              local_addr=("fd00:20::2", 0),
                                              open_timeout=5) as ws:
                    await check_offer_answered(ws, gateway)
            finally:
                for connection in held:
                    connection.close()
            lines = gateway.session_lines()
            # Each crowd gave up its own oldest, and no line blames the callers.
            self.assertIn(GATEWAY.kConnectionFrom + "127.0.0.1" + GATEWAY.kEvicted + "16"
                          + GATEWAY.kEvictedSourceFull, lines)
            self.assertFalse([line for line in lines if "fd00:20::2" in line])
            self.assertFalse([line for line in lines
                              if line.startswith(GATEWAY.kConnectionRefusedFrom)])

        with RunningGateway("own_address") as gateway:
            run(scenario(gateway))

    def test_new_connections_from_one_address_are_limited_in_rate(self):
        # A burst of 20, then 5 a second: 30 within well under a second
        # leave some out. (The limit's exact arithmetic is the unit test's.)
        with RunningGateway("rate") as gateway:
            for _ in range(30):
                for connection in connections_from(["127.0.0.3"], gateway.ws_port, 1):
                    connection.close()
                time.sleep(0.01)
            too_fast = (GATEWAY.kConnectionRefusedFrom + "127.0.0.3" + GATEWAY.kRefusedBecause
                        + GATEWAY.kTooFast + "20" + GATEWAY.kTooFastBurst + "5"
                        + GATEWAY.kTooFastRate)
            refused = gateway.session_lines().count(too_fast)
            self.assertGreaterEqual(refused, 1)
            self.assertLessEqual(refused, 10)
            # Another address is not held back.
            self.assertEqual(len(kept(connections_from(["127.0.0.4"], gateway.ws_port, 1))), 1)

    def test_a_connection_has_5_s_to_become_a_session(self):
        async def seconds_until_closed(reader, started):
            """Seconds from `started` until the gateway closes the connection."""
            with contextlib.suppress(ConnectionError, ssl.SSLError):
                while await asyncio.wait_for(reader.read(1024), 8):
                    pass
            return time.monotonic() - started

        async def scenario(gateway):
            started = time.monotonic()
            # Connections that send nothing: closed at the deadline too, not
            # once the library's own time-out has run a second time.
            silent_tcp = await asyncio.open_connection("localhost", gateway.ws_port)
            silent_tls = await asyncio.open_connection("localhost", gateway.ws_port,
                                                       ssl=gateway.ssl_context())
            silent = [asyncio.ensure_future(seconds_until_closed(reader, started))
                      for reader, _ in (silent_tcp, silent_tls)]
            # TLS, then the request a byte at a time: every byte would reset
            # an idle time-out, not the deadline.
            reader, writer = await asyncio.open_connection("localhost", gateway.ws_port,
                                                           ssl=gateway.ssl_context())
            request = b"GET / HTTP/1.1\r\nHost: localhost\r\nX-Slow: " + b"x" * 100
            try:
                for byte in request:
                    writer.write(bytes([byte]))
                    await writer.drain()
                    await asyncio.sleep(0.25)
                    if reader.at_eof():
                        break
                closed_after = time.monotonic() - started
            finally:
                writer.close()
            for lasted in [closed_after] + await asyncio.gather(*silent):
                self.assertGreater(lasted, 4.5)
                self.assertLess(lasted, 6.5)
            for _, silent_writer in (silent_tcp, silent_tls):
                silent_writer.close()
            self.assertTrue(any(line.startswith(GATEWAY.kConnectionFrom + "127.0.0.1"
                                                + GATEWAY.kOverdue + "5")
                                for line in gateway.session_lines()))
            # A session is past it: it has its 10 s for a message instead.
            async with gateway.connect() as ws:
                await asyncio.sleep(6)
                await check_offer_answered(ws, gateway)

        with RunningGateway("deadline") as gateway:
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
        counted = GATEWAY.kWebsocketFrom + "127.0.0.1" + GATEWAY.kWarningsNotLogged + "196"

        async def scenario(gateway):
            async with gateway.connect() as ws:
                for number in range(200):
                    await ws.send("flood %d" % number)
                await ws.send(NO_SDP)  # handled after all of them
            # The count comes when the library reports the close, which may
            # be a moment after the client saw its connection end, and so
            # after another connection's lines.
            await gateway.wait_for_line(counted)
            async with gateway.connect() as ws:
                await marker(ws, gateway, "after")  # a new connection is heard again
            lines = gateway.session_lines()
            flood = [line for line in lines if line.startswith(GATEWAY.kUnknownMessage + "flood")]
            self.assertEqual(len(flood), 5)
            self.assertNotIn(NO_SDP_LINE, lines)
            self.assertEqual(lines.count(counted), 1)

        with RunningGateway("flood") as gateway:
            run(scenario(gateway))


if __name__ == "__main__":
    running_gateway.BINARY = binary_from_command_line("websocket_test.py")
    unittest.main()
