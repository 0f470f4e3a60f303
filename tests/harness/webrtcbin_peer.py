"""A caller built on GStreamer's webrtcbin, as a program of its own.

    webrtcbin_peer.py --ws WSS_URL --ca CA_PEM --tone HZ --level DBFS --record RAW_FILE

It opens the secure websocket, sends webrtcbin's offer exactly as webrtcbin
wrote it, trickles its candidates, applies the gateway's answer and
candidates, sends a sine of HZ hertz peaking at DBFS (Opus) and
writes what it receives, decoded to 48 kHz mono signed 16-bit, to RAW_FILE.
Each step goes to standard output as one JSON line: {"event": "offer",
"sdp": ...}, {"event": "message", "text": ...} for each of the gateway's
messages, {"event": "ice", "state": ...}, {"event": "closed", "code": ...,
"reason": ...} when the websocket closes. SIGTERM ends it, the recording
flushed.
"""

import argparse
import asyncio
import json
import signal
import ssl
import sys
import threading

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstSdp", "1.0")
gi.require_version("GstWebRTC", "1.0")
from gi.repository import GLib, Gst, GstSdp, GstWebRTC  # noqa: E402

import websockets  # noqa: E402

SEND = ("audiotestsrc is-live=true wave=sine freq={tone} volume={volume} ! audioconvert "
        "! audioresample ! audio/x-raw,rate=48000,channels=1 ! opusenc ! rtpopuspay pt=111 "
        "! application/x-rtp,media=audio,encoding-name=OPUS,payload=111 "
        "! webrtcbin name=peer bundle-policy=max-bundle")
RECEIVE = ("queue ! rtpopusdepay ! opusdec ! audioconvert ! audioresample "
           "! audio/x-raw,format=S16LE,rate=48000,channels=1 ! filesink location={path} sync=false")


def report(event, **fields):
    sys.stdout.write(json.dumps(dict(fields, event=event)) + "\n")
    sys.stdout.flush()


def mids_of(sdp):
    return [line[len("a=mid:"):] for line in sdp.splitlines() if line.startswith("a=mid:")]


class Caller:
    def __init__(self, args):
        self.args = args
        self.pipeline = Gst.parse_launch(SEND.format(tone=args.tone, volume=10 ** (args.level / 20)))
        self.webrtc = self.pipeline.get_by_name("peer")
        self.webrtc.connect("on-negotiation-needed", self.on_negotiation_needed)
        self.webrtc.connect("on-ice-candidate", self.on_ice_candidate)
        self.webrtc.connect("pad-added", self.on_pad_added)
        self.webrtc.connect("notify::ice-connection-state", self.on_ice_state)
        self.mids = []
        self.loop = None
        self.ws = None

    # GStreamer's threads hand their messages to the websocket's loop.
    def send(self, message):
        asyncio.run_coroutine_threadsafe(self.ws.send(json.dumps(message)), self.loop)

    def on_negotiation_needed(self, element):
        promise = Gst.Promise.new_with_change_func(self.on_offer_created, element, None)
        element.emit("create-offer", None, promise)

    def on_offer_created(self, promise, element, _):
        promise.wait()
        reply = promise.get_reply()
        offer = reply.get_value("offer")
        if offer is None:
            report("error", text=reply.to_string())
            return
        element.emit("set-local-description", offer, Gst.Promise.new())
        sdp = offer.sdp.as_text()
        self.mids = mids_of(sdp)
        report("offer", sdp=sdp)
        self.send({"event": "offer", "data": {"type": "offer", "sdp": sdp}})

    def on_ice_candidate(self, _, mline_index, candidate):
        if not candidate:
            return
        self.send({"event": "candidate", "data": {
            "sdpMid": self.mids[mline_index], "sdpMLineIndex": mline_index,
            "candidate": candidate}})

    def on_ice_state(self, element, _):
        state = element.get_property("ice-connection-state")
        report("ice", state=state.value_nick)

    def on_pad_added(self, _, pad):
        if pad.direction != Gst.PadDirection.SRC:
            return
        receive = Gst.parse_bin_from_description(RECEIVE.format(path=self.args.record), True)
        self.pipeline.add(receive)
        receive.sync_state_with_parent()
        pad.link(receive.get_static_pad("sink"))
        report("track")

    def on_message(self, text):
        report("message", text=text)
        message = json.loads(text)
        data = message.get("data", {})
        if message.get("event") == "answer":
            _, sdp = GstSdp.SDPMessage.new_from_text(data["sdp"])
            answer = GstWebRTC.WebRTCSessionDescription.new(GstWebRTC.WebRTCSDPType.ANSWER, sdp)
            self.webrtc.emit("set-remote-description", answer, Gst.Promise.new())
        elif message.get("event") == "candidate":
            self.webrtc.emit("add-ice-candidate", data["sdpMLineIndex"], data["candidate"])

    async def run(self):
        self.loop = asyncio.get_running_loop()
        context = ssl.create_default_context(cafile=self.args.ca)
        async with websockets.connect(self.args.ws, ssl=context, max_size=None) as ws:
            self.ws = ws
            self.pipeline.set_state(Gst.State.PLAYING)
            try:
                async for text in ws:
                    self.on_message(text)
            except websockets.ConnectionClosed:
                pass
            report("closed", code=ws.close_code, reason=ws.close_reason)
            await asyncio.Event().wait()  # the test ends the call, and then this program


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ws", required=True)
    parser.add_argument("--ca", required=True)
    parser.add_argument("--tone", type=float, required=True)
    parser.add_argument("--level", type=float, required=True)
    parser.add_argument("--record", required=True)
    args = parser.parse_args()
    Gst.init(None)
    caller = Caller(args)
    glib_loop = GLib.MainLoop()
    threading.Thread(target=glib_loop.run, daemon=True).start()

    def stop(*_):
        caller.pipeline.set_state(Gst.State.NULL)  # flushes and closes the recording
        sys.exit(0)

    signal.signal(signal.SIGTERM, stop)
    try:
        asyncio.run(caller.run())
    except websockets.InvalidHandshake as error:
        report("closed", code=None, reason=str(error))
        asyncio.run(asyncio.Event().wait())


if __name__ == "__main__":
    main()
