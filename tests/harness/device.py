"""The IP audio device's side of the audio link, for call tests.

It lives in the device namespace on the device address and the call's audio
port: it records every datagram that the gateway sends (with the kernel's
receive time stamp, which on a veth link is the send time give or take a few
microseconds), and it can send 48-byte datagrams of its own to the gateway
on an absolute 10 ms schedule.
"""

import os
import select
import socket
import struct
import threading
import time

from device_link import FRAME_BYTES, FRAME_PERIOD_S, datagram

# The reference vectors' 1 kHz tone, 6 dB below full scale.
TONE_STREAM = os.path.join(os.environ.get("PEERGATE_TESTDATA_DIR", "tests/data"), "celt081",
                           "streams", "sine1k_m6.a.bit")
_SO_TIMESTAMPNS = getattr(socket, "SO_TIMESTAMPNS", 35)
_ETH_P_ALL = 3


def read_frames(path):
    """The CELT frames of a .bit stream file (FRAME_BYTES each), in order."""
    with open(path, "rb") as stream:
        data = stream.read()
    if not data or len(data) % FRAME_BYTES:
        raise ValueError("%s: not a whole number of %d-byte frames" % (path, FRAME_BYTES))
    return [data[i:i + FRAME_BYTES] for i in range(0, len(data), FRAME_BYTES)]


def tone_device(setup):
    """A device for `setup` (a CallSetup) that sends the 1 kHz tone, started
    and stopped with the setup."""
    device = DeviceSimulator(setup.namespaces, setup.audio_port)
    device.send_frames(read_frames(TONE_STREAM))
    return setup.adopt(device)


class DeviceSimulator:
    """Records what arrives on device_ip:audio_port and sends frames back."""

    def __init__(self, namespaces, audio_port):
        self.gateway = (namespaces.gateway_ip, audio_port)
        with namespaces.entered(namespaces.device_ns):
            self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            self.sock.bind((namespaces.device_ip, audio_port))
        self.sock.setsockopt(socket.SOL_SOCKET, _SO_TIMESTAMPNS, 1)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
        self.received = []  # (kernel receive time in s since epoch, payload)
        self.sent = []  # (send time in s since epoch, frame index)
        self._stop = threading.Event()
        self._frames = None
        self._threads = [threading.Thread(target=self._receive, daemon=True)]

    def send_frames(self, frames):
        """Sends `frames` (cycled) to the gateway, one every 10 ms, from start()."""
        self._frames = frames
        self._threads.append(threading.Thread(target=self._send, daemon=True))

    def start(self):
        for thread in self._threads:
            thread.start()
        return self

    def stop(self):
        self._stop.set()
        for thread in self._threads:
            thread.join(timeout=2)
        self.sock.close()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
        return False

    def _receive(self):
        ancillary = socket.CMSG_SPACE(16)
        while not self._stop.is_set():
            ready, _, _ = select.select([self.sock], [], [], 0.05)
            if not ready:
                continue
            try:
                payload, ancdata, _, _ = self.sock.recvmsg(2048, ancillary)
            except OSError:
                return
            self.received.append((_kernel_stamp(ancdata), payload))

    def _send(self):
        start = time.monotonic()
        index = 0
        while not self._stop.is_set():
            due = start + index * FRAME_PERIOD_S
            delay = due - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            frame = self._frames[index % len(self._frames)]
            try:
                self.sock.sendto(datagram(frame), self.gateway)
            except OSError:
                pass  # nothing listens yet: the gateway's capture has not started
            self.sent.append((time.time(), index))
            index += 1

    def datagrams_between(self, start, end):
        return [(stamp, payload) for stamp, payload in self.received if start <= stamp < end]


class SendCapture:
    """The gateway's datagrams to the device as they leave the gateway side
    of the veth link: a packet socket there sees each one synchronously in
    the sending call, so its time stamp is the send time, untouched by how
    late the kernel gets round to delivering it on the device side."""

    def __init__(self, namespaces, audio_port):
        self._match = socket.inet_aton(namespaces.device_ip), audio_port
        with namespaces.entered(namespaces.gateway_ns):
            # Only taps of every protocol see outgoing packets.
            self.sock = socket.socket(socket.AF_PACKET, socket.SOCK_DGRAM, socket.htons(_ETH_P_ALL))
            self.sock.bind((namespaces.link, _ETH_P_ALL))
        self.sock.setsockopt(socket.SOL_SOCKET, _SO_TIMESTAMPNS, 1)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
        self.sent = []  # (send time in s since epoch, UDP payload)
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._capture, daemon=True)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join(timeout=2)
        self.sock.close()
        return False

    def _capture(self):
        while not self._stop.is_set():
            ready, _, _ = select.select([self.sock], [], [], 0.05)
            if not ready:
                continue
            packet, ancdata, _, address = self.sock.recvmsg(2048, socket.CMSG_SPACE(16))
            header = (packet[0] & 15) * 4
            if address[2] != socket.PACKET_OUTGOING or address[1] != 0x0800 or packet[9] != 17 \
                    or packet[16:20] != self._match[0] \
                    or struct.unpack("!H", packet[header + 2:header + 4])[0] != self._match[1]:
                continue
            self.sent.append((_kernel_stamp(ancdata), packet[header + 8:]))

    def between(self, start, end):
        return [(stamp, payload) for stamp, payload in self.sent if start <= stamp < end]


def _kernel_stamp(ancdata):
    for level, kind, value in ancdata:
        if level == socket.SOL_SOCKET and kind == _SO_TIMESTAMPNS:
            seconds, nanoseconds = struct.unpack("qq", value[:16])
            return seconds + nanoseconds / 1e9
    return time.time()


def rate_and_deviation(stamps):
    """Datagrams per second and send-time deviations (s) from the grid of
    the link's frame period (10 ms).

    The grid is anchored at the median offset, so a constant offset does not
    count; a missing or extra datagram shows as a step of one period.
    """
    if len(stamps) < 2:
        return 0.0, []
    first = stamps[0]
    offsets = [stamp - first - k * FRAME_PERIOD_S for k, stamp in enumerate(stamps)]
    anchor = sorted(offsets)[len(offsets) // 2]
    rate = (len(stamps) - 1) / (stamps[-1] - stamps[0])
    return rate, [offset - anchor for offset in offsets]


def percentile(values, fraction):
    ordered = sorted(values)
    if not ordered:
        return float("nan")
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]
