#!/usr/bin/python3
"""Figures of the capture side (the device's voice toward the browser) with
its clock of its own: the device->browser delay on a clean link against the
gateway before it, the bridge thread's CPU with and without a bad link, and
a flood from the device's address.

  sudo -E env PYTHONPATH=tests/harness /usr/bin/python3 bench/bad_link_figures.py \\
      [--before PEERGATE] [--rounds 3] [--seconds 15] [--skip delay,cpu,flood]

Needs PEERGATE_BINARY, CELTFRAME_BINARY, DEVICESIM_BINARY,
PEERGATE_TESTDATA_DIR and a test database (bench/README.md). Each call is
real: headless Chromium <-> peergate <-> a device in its own namespace.

delay: as bench/audio_figures.py measures it (a 100 ms 1 kHz burst a second
  from the device, its onset in the browser's WebAudio), alternating between
  --before (the gateway built without the capture clock) and PEERGATE_BINARY
  call by call, so that both see the same machine.
cpu: the CPU of the bridge's thread, device_audio (both sides: the playout
  side's work is the same on either link, and the capture side's is receive,
  decode or conceal, and the engine's Opus encoding that runs on it; older
  builds: the thread named device_capture), devicesim sending a 1 kHz
  tone clean and with --profile wifi (5 % lost in runs of 1 to 3, 15 ms
  jitter), alternating call by call; the target is the Wi-Fi link within
  +0.3 % of a core of the clean one.
flood: devicesim sends its tone; after 5 s a second sender on the device's
  address sends 50,000 random 48-byte datagrams a second for 10 s. Figures:
  peergate's RSS (max of 100 ms samples), the browser's RTP packets a second
  during the flood, and how long after the flood's end the browser hears the
  tone again (every 10 ms window of the next 0.5 s at least 90 % 1 kHz), and
  at its level (also within 3 dB of the level before the flood); both
  include the call's own device->browser delay (the delay figure above).
"""

import argparse
import math
import os
import random
import socket
import threading
import time

from browser import BrowserCall
from callsetup import CallSetup
from device import DeviceSimulator
from devicesim import DevicesimProcess
from procstat import ProcessWindow, median, print_load, rss_kib, table

from audio_figures import marker_frames, pair_delays

PERIOD_FRAMES = 100
TONE_HZ = 1000
FLOOD_RATE = 50000
FLOOD_SECONDS = 10.0


def start_call(setup, device, **query):
    setup.adopt(device)
    setup.gateway.start()
    setup.db.wait_for_write("ready", 5)
    browser = setup.adopt(BrowserCall(setup, tone_hz=440.0, **query))
    browser.wait_ice("connected", 30)
    setup.db.wait_for_write("running", 5)
    return browser


def delay_call(binary, seconds, streams):
    """Median device->browser delay (s) of one call with `binary`."""
    os.environ["PEERGATE_BINARY"] = binary
    with CallSetup("bench_bad_link_delay", log="none") as setup:
        device = DeviceSimulator(setup.namespaces, setup.audio_port)
        device.send_frames(marker_frames(streams))
        browser = start_call(setup, device)
        time.sleep(3.0)
        start = time.time()
        time.sleep(seconds)
        end = time.time()
        remote = [r["onset"] / 1000 for r in browser.page.of_kind("onset") if r["side"] == "remote"]
        bursts = [stamp for stamp, index in device.sent if index % PERIOD_FRAMES == 0]
        delays = pair_delays(bursts, [t for t in remote if start <= t <= end])
        setup.db.set_status("idle")
        setup.gateway.wait_exit(10)
    return median(delays), len(delays)


def capture_cpu_call(binary, seconds, link_args):
    """CPU % of one core of the thread that runs the capture side over
    `seconds` of a call."""
    os.environ["PEERGATE_BINARY"] = binary
    with CallSetup("bench_bad_link_cpu", log="none") as setup:
        device = DevicesimProcess(setup.namespaces, setup.audio_port, setup.workdir,
                                  "--tone", str(TONE_HZ), *link_args)
        start_call(setup, device)
        time.sleep(3.0)
        window = ProcessWindow(setup.gateway.process.pid).start()
        time.sleep(seconds)
        threads = window.stop()["threads"]
        setup.db.set_status("idle")
        setup.gateway.wait_exit(10)
    capture = threads.get("device_audio", threads.get("device_capture", {}))
    return capture.get("cpu", 0.0)


class Flooder(threading.Thread):
    """Random 48-byte datagrams from the device's address, FLOOD_RATE a
    second for FLOOD_SECONDS, paced in 1 ms slices."""

    def __init__(self, namespaces, audio_port):
        super().__init__(daemon=True)
        with namespaces.entered(namespaces.device_ns):
            self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            self.sock.bind((namespaces.device_ip, 0))
        self.target = (namespaces.gateway_ip, audio_port)
        self.sent = 0
        self.started = self.ended = None

    def run(self):
        payloads = [random.randbytes(48) for _ in range(1000)]
        per_slice = FLOOD_RATE // 1000
        self.started = time.time()
        begin = time.monotonic()
        slices = int(FLOOD_SECONDS * 1000)
        for n in range(slices):
            due = begin + n / 1000.0
            pause = due - time.monotonic()
            if pause > 0:
                time.sleep(pause)
            for i in range(per_slice):
                try:
                    self.sock.sendto(payloads[(n * per_slice + i) % 1000], self.target)
                    self.sent += 1
                except OSError:
                    pass
        self.ended = time.time()
        self.sock.close()


def flood_call(binary):
    os.environ["PEERGATE_BINARY"] = binary
    with CallSetup("bench_bad_link_flood", log="info") as setup:
        device = DevicesimProcess(setup.namespaces, setup.audio_port, setup.workdir,
                                  "--tone", str(TONE_HZ))
        browser = start_call(setup, device, levels=1, toneHz=TONE_HZ)
        pid = setup.gateway.process.pid
        time.sleep(5.0)
        rss_before = rss_kib(pid)
        flooder = Flooder(setup.namespaces, setup.audio_port)
        flooder.start()
        rss = []
        while flooder.is_alive():
            rss.append(rss_kib(pid))
            time.sleep(0.1)
        time.sleep(3.0)
        rss_after = rss_kib(pid)
        setup.db.set_status("idle")
        setup.gateway.wait_exit(10)
        summary = [line for line in setup.gateway.log().splitlines() if "capture summary" in line]

    audio = [(r["at"] / 1000, r["packetsReceived"]) for r in browser.page.of_kind("audio")
             if "packetsReceived" in r]
    during = [(t, n) for t, n in audio if flooder.started + 1 <= t <= flooder.ended]
    packet_rate = ((during[-1][1] - during[0][1]) / (during[-1][0] - during[0][0])
                   if len(during) > 1 else float("nan"))
    # Every 10 ms window with the page time at which it ended.
    windows = []
    for batch in browser.page.of_kind("levels"):
        count = len(batch["rms"])
        for i, (rms, share) in enumerate(zip(batch["rms"], batch["share"])):
            windows.append((batch["end"] / 1000 - (count - 1 - i) * 0.01, rms, share))
    windows.sort()
    steady = median([rms for t, rms, _ in windows if flooder.started - 3 <= t < flooder.started])

    def back_after(good):
        """Seconds from the flood's end to the first window from which on
        every window of the next half second is good."""
        after = [(t, good(rms, share)) for t, rms, share in windows if t >= flooder.ended]
        for i, (t, _) in enumerate(after):
            if all(ok for _, ok in after[i:i + 50]):
                return t - flooder.ended
        return None

    return {"sent": flooder.sent, "seconds": flooder.ended - flooder.started,
            "rss_before": rss_before, "rss_max": max(rss), "rss_after": rss_after,
            "packet_rate": packet_rate, "summary": summary,
            "tone_back": back_after(lambda rms, share: share >= 0.9),
            "level_back": back_after(lambda rms, share: share >= 0.9 and rms > 0
                                     and abs(20 * math.log10(rms / steady)) <= 3)}


def ms(seconds):
    return 1000 * seconds if seconds is not None else float("nan")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--before", help="peergate built without the capture clock")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=15.0)
    parser.add_argument("--skip", default="")
    options = parser.parse_args()
    skip = set(options.skip.split(",")) if options.skip else set()
    after = os.environ["PEERGATE_BINARY"]
    streams = os.path.join(os.environ["PEERGATE_TESTDATA_DIR"], "celt081", "streams")

    if "delay" not in skip and options.before:
        results = {"before": [], "after": []}
        for _ in range(options.rounds):
            for label, binary in (("before", options.before), ("after", after)):
                results[label].append(delay_call(binary, options.seconds, streams))
        table("device->browser delay on a clean link, %d calls each of %.0f s, alternating"
              % (options.rounds, options.seconds),
              [[label, " ".join("%.1f" % (1000 * d) for d, _ in rows),
                1000 * median([d for d, _ in rows]), sum(n for _, n in rows)]
               for label, rows in results.items()],
              ["gateway", "median per call ms", "median ms", "bursts"])
    if "cpu" not in skip:
        links = {"clean": [], "wifi profile": []}
        for _ in range(options.rounds):
            links["clean"].append(capture_cpu_call(after, options.seconds, []))
            links["wifi profile"].append(capture_cpu_call(
                after, options.seconds, ["--profile", "wifi", "--seed", "7"]))
        rows = [[label, " ".join("%.2f" % c for c in cpu), median(cpu), ""]
                for label, cpu in links.items()]
        rows.append(["wifi - clean", "", median(links["wifi profile"]) - median(links["clean"]),
                     "<= +0.3"])
        table("bridge thread CPU (device_audio), %d calls each of %.0f s, alternating"
              % (options.rounds, options.seconds), rows,
              ["link", "per call %", "median % of one core", "target"])
    if "flood" not in skip:
        f = flood_call(after)
        table("a flood of random 48-byte datagrams from the device's address",
              [["datagrams sent, seconds", "%d in %.1f s" % (f["sent"], f["seconds"]), ""],
               ["RSS before / max during / 3 s after MiB",
                "%.1f / %.1f / %.1f" % (f["rss_before"] / 1024, f["rss_max"] / 1024,
                                        f["rss_after"] / 1024), "<= 40"],
               ["browser RTP packets per second during it", f["packet_rate"], "50 or 100"],
               ["tone back in the browser after its end (>= 90 % 1 kHz) ms",
                ms(f["tone_back"]), ""],
               ["  and at its level (within 3 dB) ms", ms(f["level_back"]), ""],
               ["  (both include the call's device->browser delay)", "", "<= 100 without it"]],
              ["figure", "value", "target"])
        for line in f["summary"]:
            print(line)
    print_load()


if __name__ == "__main__":
    main()
