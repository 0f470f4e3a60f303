"""A WebRTC caller built on aiortc that speaks the gateway's signalling.

It plays the browser's part: opens the secure websocket, sends the offer,
trickles its own ICE candidates as "candidate" messages (aiortc puts them
into the SDP; they are taken out again so that the gateway's candidate path
is used), and applies the gateway's answer and candidates. Every text that
the gateway sends is kept with its arrival time for exact checks.
"""

import asyncio
import collections
import fractions
import json
import math
import re
import ssl
import time
import types

import numpy
import websockets
from aiortc import MediaStreamTrack, RTCPeerConnection, RTCSessionDescription
from aiortc.sdp import candidate_from_sdp
from av import AudioFrame

import signalling


class ToneTrack(MediaStreamTrack):
    """A 48 kHz mono sine of `frequency` Hz in 20 ms frames, paced in real time."""

    kind = "audio"

    def __init__(self, frequency=440.0, amplitude=0.3):
        super().__init__()
        self._frequency = frequency
        self._amplitude = amplitude
        self._samples = 0
        self._start = None

    async def recv(self):
        rate, count = 48000, 960
        if self._start is None:
            self._start = time.monotonic()
        due = self._start + self._samples / rate
        delay = due - time.monotonic()
        if delay > 0:
            await asyncio.sleep(delay)
        n = numpy.arange(self._samples, self._samples + count)
        pcm = (self._amplitude * 32767 * numpy.sin(2 * math.pi * self._frequency * n / rate))
        frame = AudioFrame.from_ndarray(pcm.astype(numpy.int16).reshape(1, -1),
                                        format="s16", layout="mono")
        frame.sample_rate = rate
        frame.pts = self._samples
        frame.time_base = fractions.Fraction(1, rate)
        self._samples += count
        return frame


def split_candidates(sdp):
    """Takes the a=candidate lines out of an SDP.

    Returns the SDP without them and a list of (mid, m-line index, line).
    """
    kept, candidates = [], []
    mline = -1
    for line in sdp.split("\r\n"):
        if line.startswith("m="):
            mline += 1
        if line.startswith("a=candidate:"):
            candidates.append((mline, line[len("a="):]))
        elif line != "a=end-of-candidates":
            kept.append(line)
    mids = _mids(sdp)
    return "\r\n".join(kept), [(mids[index], index, line) for index, line in candidates]


def _mids(sdp):
    mids = []
    for line in sdp.split("\r\n"):
        if line.startswith("m="):
            mids.append(None)
        elif line.startswith("a=mid:") and mids:
            mids[-1] = line[len("a=mid:"):]
    return mids


def remove_fingerprints(sdp):
    """An SDP that parses but that a DTLS-only peer connection must refuse."""
    return "\r\n".join(line for line in sdp.split("\r\n") if not line.startswith("a=fingerprint:"))


def wrong_fingerprints(sdp):
    """An SDP whose fingerprints name another certificate than the caller's:
    the DTLS handshake must fail on the gateway's side."""
    def other(match):
        value = match.group(2)
        return match.group(1) + ("00" if value[:2] != "00" else "11") + value[2:]
    return re.sub(r"(a=fingerprint:\S+ )(\S+)", other, sdp)


def _offer_srtp_profiles(pc, profiles):
    # aiortc offers one profile, fixed in its certificate's DTLS context;
    # this peer connection's certificate gets a context with `profiles`.
    for certificate in pc._RTCPeerConnection__certificates:
        make_context = certificate._create_ssl_context

        def restricted(self, make_context=make_context):
            context = make_context()
            context.set_tlsext_use_srtp(profiles)
            return context
        certificate._create_ssl_context = types.MethodType(restricted, certificate)


class AiortcCaller:
    """One call from an aiortc peer to the gateway at `ws_url`.

    `srtp_profiles` (OpenSSL's names, colon-separated bytes) replaces the
    SRTP profiles that the caller's DTLS handshake offers; `origin` is the
    handshake's Origin header, as a page's browser sends it (none by
    default)."""

    def __init__(self, ws_url, tone_hz=440.0, video=False, srtp_profiles=None, origin=None):
        self.ws_url = ws_url
        self.origin = origin
        self.tone_hz = tone_hz
        self.video = video
        self.pc = RTCPeerConnection()
        if srtp_profiles is not None:
            _offer_srtp_profiles(self.pc, srtp_profiles)
        self.ws = None
        self.received = []  # (arrival time, text)
        self.times = {}
        self.errors = []
        self.remote_audio_frames = 0
        self.remote_pcm = collections.deque(maxlen=100)  # the last ~1-2 s, mono int16
        self._reader = None
        self._consumers = []
        self._answered = asyncio.Event()

    async def connect(self, timeout=10):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        deadline = time.monotonic() + timeout
        while True:
            try:
                self.ws = await websockets.connect(self.ws_url, ssl=context, max_size=None,
                                                   open_timeout=2, origin=self.origin)
                break
            except (OSError, asyncio.TimeoutError, websockets.InvalidHandshake):
                if time.monotonic() > deadline:
                    raise
                await asyncio.sleep(0.05)
        self.times["connected_ws"] = time.time()
        self._reader = asyncio.ensure_future(self._read())

    async def offer(self, mangle_sdp=None, trickle=True):
        """Sends the offer (changed by `mangle_sdp` if given) and the candidates."""
        self.pc.addTrack(ToneTrack(self.tone_hz))
        if self.video:
            self.pc.addTransceiver("video", direction="recvonly")

        @self.pc.on("track")
        def on_track(track):
            if track.kind == "audio":
                self._consumers.append(asyncio.ensure_future(self._consume(track)))

        await self.pc.setLocalDescription(await self.pc.createOffer())
        sdp = self.pc.localDescription.sdp
        candidates = []
        if trickle:
            sdp, candidates = split_candidates(sdp)
        if mangle_sdp:
            sdp = mangle_sdp(sdp)
        self.times["offer_sent"] = time.time()
        await self.ws.send(signalling.offer_message(sdp))
        for mid, index, line in candidates:
            await self.ws.send(signalling.candidate_message(mid, index, line))

    async def _consume(self, track):
        try:
            while True:
                frame = await track.recv()
                self.remote_audio_frames += 1
                samples = frame.to_ndarray().reshape(-1)
                if frame.layout.name == "stereo":
                    samples = samples[0::2]
                self.remote_pcm.append(samples)
        except Exception:  # the track ends when the call does
            return

    async def _read(self):
        try:
            async for text in self.ws:
                now = time.time()
                if isinstance(text, bytes):
                    text = text.decode("utf-8", "replace")
                self.received.append((now, text))
                try:
                    message = json.loads(text)
                except ValueError:
                    continue
                await self._handle(message, now)
        except websockets.ConnectionClosed:
            pass

    async def _handle(self, message, now):
        data = message.get("data") or {}
        if message.get("event") == "answer" and not self._answered.is_set():
            self.times["answer_received"] = now
            try:
                await self.pc.setRemoteDescription(RTCSessionDescription(data["sdp"], data["type"]))
            except Exception as error:  # aiortc cannot take every valid answer
                self.errors.append("setRemoteDescription: %s" % error)
                return
            self._answered.set()
        elif message.get("event") == "candidate":
            await self._answered.wait()
            line = data["candidate"]
            candidate = candidate_from_sdp(line.split(":", 1)[1] if line.startswith("candidate:")
                                           else line)
            candidate.sdpMid = data["sdpMid"]
            candidate.sdpMLineIndex = data["sdpMLineIndex"]
            await self.pc.addIceCandidate(candidate)

    def texts(self, event):
        """The texts of every received message with this event, in order."""
        found = []
        for _, text in self.received:
            try:
                if json.loads(text).get("event") == event:
                    found.append(text)
            except ValueError:
                pass
        return found

    async def wait_answer(self, timeout):
        """The text of the gateway's first answer."""
        deadline = time.monotonic() + timeout
        while not self.texts("answer"):
            if time.monotonic() > deadline:
                raise AssertionError("no answer within %.0f s" % timeout)
            await asyncio.sleep(0.01)
        return self.texts("answer")[0]

    async def wait_ice_connected(self, timeout=15):
        deadline = time.monotonic() + timeout
        while self.pc.iceConnectionState not in ("completed", "connected"):
            if time.monotonic() > deadline:
                raise AssertionError("aiortc ICE state still %r after %.0f s"
                                     % (self.pc.iceConnectionState, timeout))
            await asyncio.sleep(0.01)
        self.times["ice_connected"] = time.time()

    async def close(self):
        for task in self._consumers:
            task.cancel()
        await self.pc.close()
        if self.ws is not None:
            await self.ws.close()
        if self._reader is not None:
            self._reader.cancel()
