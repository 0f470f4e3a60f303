#!/usr/bin/python3
"""devicesim on real UDP sockets on loopback, as a gateway would meet it.

The test plays the gateway: a socket on 127.0.0.1, with the simulator bound
to 127.0.0.2 (all of 127/8 is loopback), so the source-address check is real.

usage: devicesim_test.py PATH_TO_DEVICESIM PATH_TO_CELTFRAME
"""
import os
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

from audio_analysis import dominant_frequency
from audio_files import read_wav, tone, write_wav
from device import read_frames
from device_link import (DATAGRAM_BYTES, DATAGRAM_HEAD, FRAME_OFFSET, FRAME_SAMPLES,
                         SAMPLE_RATE_HZ, datagram, frame_of)

DEVICESIM = CELTFRAME = None
GATEWAY = "127.0.0.1"
DEVICE = "127.0.0.2"
SO_TIMESTAMPNS = getattr(socket, "SO_TIMESTAMPNS", 35)


def free_port(address):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind((address, 0))
        return s.getsockname()[1]


def period_of(stamps):
    """The send period of evenly scheduled datagrams from their arrival
    stamps. A datagram sent late (the simulator woken late on a loaded
    machine, a burst after a stall) only ever arrives later than its slot,
    never earlier, so the schedule is the line under the arrivals: the
    period is the slope between the earliest arrival, against the schedule,
    of the run's first quarter and that of its last. It holds as long as a
    datagram of each quarter came on time, and the two lie half the run or
    more apart, so their own jitter counts little. The median over the
    periods between each datagram and the one half the run after it gives
    the schedule to measure against, refined once."""
    count = len(stamps)
    half, quarter = count // 2, count // 4
    period = sorted((stamps[k + half] - stamps[k]) / half for k in range(count - half))[
        (count - half) // 2]
    for _ in range(2):
        first = min(range(quarter), key=lambda k: stamps[k] - k * period)
        last = min(range(count - quarter, count), key=lambda k: stamps[k] - k * period)
        period = (stamps[last] - stamps[first]) / (last - first)
    return period


class DevicesimTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.gateway = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(self.gateway.close)
        self.gateway.bind((GATEWAY, 0))
        self.audio_port = self.gateway.getsockname()[1]

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def start(self, *args, port=None):
        port = port or free_port(DEVICE)
        proc = subprocess.Popen(
            [DEVICESIM, "--gateway", "%s:%d" % (GATEWAY, self.audio_port), "--bind", DEVICE,
             "--port", str(port), *args],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(proc.stderr.close)
        self.addCleanup(proc.stdout.close)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        self.device_address = (DEVICE, port)
        return proc

    def stop(self, proc, sig=signal.SIGINT):
        proc.send_signal(sig)
        out, err = proc.communicate(timeout=10)
        self.assertEqual(proc.returncode, 0, err)
        return out, err

    def tone_frames(self, freq, seconds):
        write_wav(self.path("tone.wav"), tone(freq, seconds))
        subprocess.run([CELTFRAME, "encode", self.path("tone.wav"), self.path("tone.celt")],
                       check=True)
        return read_frames(self.path("tone.celt"))

    def receive(self, seconds):
        """Datagrams the gateway socket gets within `seconds`, with the kernel's
        arrival times (seconds since the epoch), which a busy test process
        reading late does not shift."""
        self.gateway.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
        got = []
        deadline = time.monotonic() + seconds
        while (left := deadline - time.monotonic()) > 0:
            self.gateway.settimeout(left)
            try:
                data, ancillary, _, sender = self.gateway.recvmsg(4096, socket.CMSG_SPACE(16))
            except socket.timeout:
                break
            stamp = time.time()
            for level, kind, value in ancillary:
                if level == socket.SOL_SOCKET and kind == SO_TIMESTAMPNS:
                    sec, nsec = struct.unpack("qq", value[:16])
                    stamp = sec + nsec / 1e9
            got.append((stamp, data, sender))
        return got

    def test_sends_100_datagrams_a_second_of_the_link_layout_with_the_tone(self):
        proc = self.start("--tone", "1000", "--level", "-10")
        got = self.receive(3.5)
        self.stop(proc)
        self.assertGreater(len(got), 300)
        for _, data, sender in got:
            self.assertEqual(len(data), DATAGRAM_BYTES)
            self.assertEqual(data[:FRAME_OFFSET], DATAGRAM_HEAD)
            self.assertEqual(sender, self.device_address)
        # Whole seconds in the middle, away from start-up and the stop.
        first = got[0][0]
        for second in (1, 2):
            n = sum(1 for t, _, _ in got if first + second <= t < first + second + 1)
            self.assertTrue(99 <= n <= 101, "second %d: %d datagrams" % (second, n))
        with open(self.path("sent.celt"), "wb") as f:
            f.write(b"".join(frame_of(data) for _, data, _ in got))
        subprocess.run([CELTFRAME, "decode", self.path("sent.celt"), self.path("sent.wav")],
                       check=True)
        sent = read_wav(self.path("sent.wav"))[SAMPLE_RATE_HZ // 10:]
        self.assertAlmostEqual(dominant_frequency(sent)[0], 1000, delta=10)

    def test_records_only_good_datagrams_from_the_gateway_and_counts_the_rest(self):
        frames = self.tone_frames(500, 1.0)
        proc = self.start("--record", self.path("rec.wav"), "--stats")
        time.sleep(0.3)
        stranger = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(stranger.close)
        stranger.bind(("127.0.0.3", 0))
        junk = [datagram(frames[0][:-1]), datagram(frames[0]) + b"\0", bytes(2000)]
        for frame in frames:
            # The device looks at the address and the size only, not the header.
            self.gateway.sendto(b"\xff" * FRAME_OFFSET + frame, self.device_address)
            stranger.sendto(datagram(frame), self.device_address)
            time.sleep(0.002)
        for payload in junk:
            self.gateway.sendto(payload, self.device_address)
        time.sleep(1.2)
        out, err = self.stop(proc)
        self.assertIn("in total received 100 bad 3 dropped 100", err)
        per_second = [line for line in out.splitlines() if line.startswith("devicesim: second ")]
        self.assertGreaterEqual(len(per_second), 1, out)
        recorded = read_wav(self.path("rec.wav"))
        self.assertEqual(len(recorded), 100 * FRAME_SAMPLES)
        self.assertAlmostEqual(dominant_frequency(recorded[SAMPLE_RATE_HZ // 10:])[0], 500, delta=10)

    def test_echo_sends_back_each_frame_it_receives_after_its_delay(self):
        frames = self.tone_frames(800, 0.2)
        for delay in (0, 0.4):
            with self.subTest(delay=delay):
                proc = self.start("--echo", "--echo-delay", str(delay))
                time.sleep(0.3)
                first_sent = time.time()
                for frame in frames:  # at once, so that arrival times show the delay
                    self.gateway.sendto(datagram(frame), self.device_address)
                got = self.receive(1.0)
                self.stop(proc, signal.SIGTERM)
                self.assertEqual([data for _, data, _ in got], [datagram(f) for f in frames])
                self.assertGreaterEqual(got[0][0] - first_sent, delay)
                self.assertLess(got[0][0] - first_sent, delay + 0.1)

    def test_errors_are_named_and_exit_nonzero(self):
        busy = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(busy.close)
        busy.bind((DEVICE, 0))
        busy_port = busy.getsockname()[1]
        gw = "%s:%d" % (GATEWAY, self.audio_port)
        missing = self.path("missing.wav")
        cases = [
            (["--gateway", gw, "--wav", missing], 1, "cannot read '%s'" % missing),
            (["--gateway", gw, "--bind", DEVICE, "--port", str(busy_port)], 1,
             "cannot bind %s:%d: Address already in use" % (DEVICE, busy_port)),
            (["--gateway", "::1:%d" % self.audio_port], 2, "'::1' is not an IPv4 address"),
            (["--gateway", "gateway.local:5000"], 2, "'gateway.local' is not an IPv4 address"),
            (["--gateway", gw, "--bind", "fe80::1"], 2, "'fe80::1' is not an IPv4 address"),
            (["--gateway", gw, "--record", self.path("no/such/dir.wav")], 1, "cannot write"),
            ([], 2, "--gateway IPV4:PORT is required"),
            (["--gateway", gw, "--loss", "150"], 2, "--loss must be 0 to 100 percent"),
            (["--gateway", gw, "--loss-burst", "x"], 2, "--loss-burst needs N@SECONDS"),
        ]
        for args, status, message in cases:
            with self.subTest(args=args):
                r = subprocess.run([DEVICESIM, *args], capture_output=True, text=True, timeout=10)
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertIn(message, r.stderr)
        r = subprocess.run([DEVICESIM, "--help"], capture_output=True, text=True, timeout=10)
        self.assertEqual(r.returncode, 0)
        self.assertIn("--echo", r.stdout)

    @unittest.skipUnless(os.geteuid() == 0, "capturing on loopback needs root")
    def test_share_host_receives_by_capture_while_the_port_is_held(self):
        # The gateway on the same machine holds the audio port; here a socket
        # on the device's own address:port stands in for that.
        holder = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(holder.close)
        holder.bind((DEVICE, self.audio_port))
        frames = self.tone_frames(700, 0.5)
        proc = self.start("--share-host", "--tone", "300", "--record", self.path("rec.wav"),
                          port=self.audio_port)
        time.sleep(0.3)
        for frame in frames:
            self.gateway.sendto(datagram(frame), (DEVICE, self.audio_port))
            time.sleep(0.002)
        got = self.receive(1.0)
        _, err = self.stop(proc)
        self.assertIn("in total received 50 bad 0 dropped 0", err)
        self.assertGreater(len(got), 80)
        self.assertTrue(all(sender[0] == DEVICE and data[:FRAME_OFFSET] == DATAGRAM_HEAD
                            for _, data, sender in got))
        self.assertEqual(len(read_wav(self.path("rec.wav"))), 50 * FRAME_SAMPLES)

    def test_a_bad_link_loses_delays_and_drifts_as_asked_and_counts_it(self):
        proc = self.start("--tone", "500", "--loss", "10", "--seed", "3", "--jitter", "15",
                          "--loss-burst", "20@1", "--stats", "--duration", "2.5")
        got = self.receive(3.5)
        out, err = proc.communicate(timeout=5)
        self.assertEqual(proc.returncode, 0, err)
        total = [line for line in err.splitlines() if "in total" in line][0]
        counts = dict(zip(total.split()[4::2], map(int, total.split()[5::2])))
        self.assertEqual(counts["sent"], len(got))
        # 250 frames: 20 in the burst, about 10 % of the rest at random; nearly
        # every one left delayed.
        self.assertAlmostEqual(counts["sent"] + counts["lost"], 250, delta=2)
        self.assertTrue(20 + 10 <= counts["lost"] <= 20 + 45, total)
        self.assertGreater(counts["delayed"], 0.8 * counts["sent"], total)
        self.assertIn(" lost ", [l for l in out.splitlines() if "second 1:" in l][0])
        # The burst: 200 ms without a datagram about a second in.
        stamps = [t for t, _, _ in got]
        gaps = [(b - a, a - stamps[0]) for a, b in zip(stamps, stamps[1:])]
        longest, at = max(gaps)
        self.assertGreater(longest, 0.19)
        self.assertAlmostEqual(at, 1.0, delta=0.1)
        # The same seed loses the same frames and keeps the order: what
        # arrives is the loss-free stream with frames left out.
        frames = [frame_of(data) for _, data, _ in got]
        again = self.start("--tone", "500", "--loss", "10", "--seed", "3", "--loss-burst", "20@1",
                           "--duration", "2.5")
        frames_again = [frame_of(data) for _, data, _ in self.receive(3.5)]
        again.communicate(timeout=5)
        self.assertEqual(frames, frames_again)

    def test_drift_runs_the_send_clock_fast_or_slow(self):
        for ppm in (1000, -1000):
            with self.subTest(ppm=ppm):
                proc = self.start("--drift", str(ppm), "--duration", "2")
                stamps = [t for t, _, _ in self.receive(3.0)]
                proc.communicate(timeout=5)
                self.assertAlmostEqual(period_of(stamps) * 1e3, 10 / (1 + ppm * 1e-6),
                                       delta=0.004)

    def test_a_wav_without_loop_is_sent_once_then_it_ends(self):
        frames = self.tone_frames(600, 0.25)
        proc = self.start("--wav", self.path("tone.wav"))
        got = self.receive(1.0)
        _, err = proc.communicate(timeout=5)
        self.assertEqual(proc.returncode, 0, err)
        self.assertEqual(len(got), len(frames))


if __name__ == "__main__":
    DEVICESIM, CELTFRAME = sys.argv.pop(1), sys.argv.pop(1)
    unittest.main()
