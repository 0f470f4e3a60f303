"""Datagrams an attacker on the LAN can send to a call's ICE port without
knowing anything but the port and the gateway's ICE username fragment (both
in the answer's candidates and SDP): junk, and STUN binding requests that
are well formed (a valid FINGERPRINT) but carry a wrong MESSAGE-INTEGRITY,
or a USERNAME of the attacker's choosing. Each one costs the gateway a read
and whatever the media library logs about it. From a source the call does
not know, the gateway's sockets drop all of them before the library sees
them; from the browser's own address (spoofed: on a LAN nothing stops it)
they reach the library.
"""

import socket
import struct
import threading
import time

from aioice import stun

import offer_variants
import signalling
from stun_flood import gateway_udp_candidate


def bad_integrity_request(username):
    """A binding request with USERNAME `username` (bytes), a
    MESSAGE-INTEGRITY that matches no password and a valid FINGERPRINT."""
    message = stun.Message(message_method=stun.Method.BINDING, message_class=stun.Class.REQUEST)
    message.attributes["USERNAME"] = username.decode("latin-1")
    # The FINGERPRINT comes with it.
    message.add_message_integrity(b"not the gateway's ICE password")
    return bytes(message)


def junk(size=100):
    """Bytes that are neither STUN nor RTP nor DTLS."""
    return b"\xff" * size


def caller_udp_candidate(caller):
    """(address, port) of an aiortc caller's first IPv4 UDP host candidate."""
    for line in caller.pc.localDescription.sdp.split("\r\n"):
        fields = line.split()
        if line.startswith("a=candidate:") and fields[2].lower() == "udp" and "." in fields[4]:
            return fields[4], int(fields[5])
    raise AssertionError("the caller has no IPv4 UDP candidate")


def spoofed(datagram, source, target):
    """An IPv4 packet carrying `datagram` in UDP from `source` to `target`
    (each (address, port)), for a raw socket; the UDP checksum left out."""
    udp = struct.pack("!HHHH", source[1], target[1], 8 + len(datagram), 0) + datagram
    header = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), 0, 0, 64,
                         socket.IPPROTO_UDP, 0, socket.inet_aton(source[0]),
                         socket.inet_aton(target[0]))
    return header + udp


def gateway_ice(caller):
    """(ufrag, ICE password, (address, UDP port)) of the gateway's side of a
    call, from the answer and the candidates an aiortc caller received."""
    ufrag, password = offer_variants.ice_credentials(
        signalling.check_answer(caller.texts("answer")[0])["sdp"])
    return ufrag, password, gateway_udp_candidate(caller.texts("candidate"))


class Flood:
    """Sends `datagram` to `target` (address, port) at `rate` a second, in
    bursts every 10 ms, from a thread of the calling thread's namespace,
    until `count` are sent or `seconds` have passed; with `source` (address,
    port), as if from there (a raw socket: root)."""

    def __init__(self, target, datagram, rate, seconds, count=None, source=None):
        self.target, self.datagram = target, datagram
        self.rate, self.seconds = rate, seconds
        self.count = count if count is not None else int(rate * seconds)
        self.sent = 0
        self.elapsed = 0.0
        if source is None:
            self._socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        else:
            self._socket = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_RAW)
            self.datagram = spoofed(datagram, source, target)
        self._socket.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 1 << 22)
        self._thread = threading.Thread(target=self._send, daemon=True)

    def _send(self):
        started = time.monotonic()
        per_burst = max(1, self.rate // 100)
        while self.sent < self.count:
            due = started + 0.01 * (self.sent // per_burst)
            now = time.monotonic()
            if now - started > self.seconds:
                break
            if due > now:
                time.sleep(due - now)
            for _ in range(min(per_burst, self.count - self.sent)):
                try:
                    self._socket.sendto(self.datagram, self.target)
                except BlockingIOError:
                    pass  # the socket's buffer is full: that one is not sent
                else:
                    self.sent += 1
        self.elapsed = time.monotonic() - started

    def __enter__(self):
        self._thread.start()
        return self

    def wait(self):
        self._thread.join()
        self._socket.close()
        return self

    def __exit__(self, *exc):
        self.wait()
        return False

    def describe(self):
        return "%d datagrams in %.1f s (%.0f/s)" % (self.sent, self.elapsed,
                                                    self.sent / max(self.elapsed, 1e-9))
