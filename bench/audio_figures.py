#!/usr/bin/python3
"""Figures of a running call with audio: peergate's CPU and RSS, the device
datagrams' rate and send-time deviation, and one-way added delay both ways.

  sudo -E env PYTHONPATH=tests/harness /usr/bin/python3 bench/audio_figures.py [--seconds 20]

Needs PEERGATE_BINARY, CELTFRAME_BINARY, PEERGATE_TESTDATA_DIR and a test
database (see bench/README.md). One call: headless Chromium whose fake
microphone plays a 440 Hz burst of 100 ms once a second, peergate, and the
device simulator, which sends a 1 kHz burst of 100 ms once a second (intra
frames of the reference encoder, between silent frames).

Delay browser->device: the page's time of a burst's onset on its own
microphone stream (WebAudio analyser, polled every 2 ms) to the kernel
receive time of the device datagram whose decoded frame holds the onset.
Delay device->browser: the send time of the burst's first datagram to the
page's time of the onset on the received stream. Both include WebAudio's
analysis latency on the browser side (a few ms); one clock (the machine's).
"""

import argparse
import os
import time

import numpy

from audio_analysis import decode_frames
from browser import BrowserCall
from callsetup import CallSetup
from device import DeviceSimulator, SendCapture, percentile, rate_and_deviation, read_frames
from device_link import FRAME_SAMPLES, SAMPLE_RATE_HZ, frame_of
from procstat import (SETTLE_S, THREAD_HEADERS, ProcessWindow, SleepLoopReference, median,
                      print_load, rss_kib, table, thread_rows)

BURST_FRAMES, PERIOD_FRAMES = 10, 100
ONSET_LEVEL = 0.02 * 32768
QUIET_FRAMES = 15


def marker_frames(streams):
    tone = read_frames(os.path.join(streams, "sine1k_m6.c.bit"))
    silence = read_frames(os.path.join(streams, "silence.c.bit"))
    return tone[:BURST_FRAMES] + silence[:PERIOD_FRAMES - BURST_FRAMES]


def device_onsets(datagrams, celtframe, workdir):
    """Arrival times of the browser's burst onsets in the device's audio."""
    pcm = decode_frames(celtframe, [frame_of(payload) for _, payload in datagrams], workdir)
    onsets, quiet = [], 0
    for index, (stamp, _) in enumerate(datagrams):
        frame = numpy.abs(pcm[index * FRAME_SAMPLES:(index + 1) * FRAME_SAMPLES].astype(float))
        if frame.size and frame.max() > ONSET_LEVEL:
            if quiet >= QUIET_FRAMES:
                first = int(numpy.argmax(frame > ONSET_LEVEL))
                # A device plays a frame from its arrival on.
                onsets.append(stamp + first / SAMPLE_RATE_HZ)
            quiet = 0
        else:
            quiet += 1
    return onsets


def pair_delays(causes, effects, limit=0.5):
    """For each effect, the delay from the latest cause before it (< limit s)."""
    delays = []
    for effect in effects:
        before = [cause for cause in causes if 0 <= effect - cause < limit]
        if before:
            delays.append(effect - max(before))
    return delays


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seconds", type=float, default=20.0)
    parser.add_argument("--device-joins-late", action="store_true",
                        help="the device starts sending only once the call runs (by default it "
                        "sends from before the gateway starts, as a device in a call does)")
    parser.add_argument("--opus-ptime", choices=["10", "20"],
                        help="PEERGATE_OPUS_PTIME for the gateway (its default otherwise)")
    options = parser.parse_args()
    streams = os.path.join(os.environ["PEERGATE_TESTDATA_DIR"], "celt081", "streams")
    celtframe = os.environ["CELTFRAME_BINARY"]

    extra_env = {"PEERGATE_OPUS_PTIME": options.opus_ptime} if options.opus_ptime else None
    with CallSetup("bench_audio_figures", log="none", extra_env=extra_env) as setup:
        device = DeviceSimulator(setup.namespaces, setup.audio_port)
        device.send_frames(marker_frames(streams))
        if not options.device_joins_late:
            setup.adopt(device)
        sends = setup.adopt(SendCapture(setup.namespaces, setup.audio_port))
        setup.gateway.start()
        setup.db.wait_for_write("ready", 5)
        browser = setup.adopt(BrowserCall(setup, tone_hz=440.0, bursts=True))
        browser.wait_ice("connected", 30)
        setup.db.wait_for_write("running", 5)
        if options.device_joins_late:
            setup.adopt(device)
        time.sleep(SETTLE_S)

        pid = setup.gateway.process.pid
        start = time.time()
        reference = SleepLoopReference(options.seconds)
        window = ProcessWindow(pid).start()
        rss_samples = []
        while time.time() - start < options.seconds:
            time.sleep(1.0)
            rss_samples.append(rss_kib(pid))
        process = window.stop()
        end = time.time()
        floor = reference.result()

        datagrams = device.datagrams_between(start, end)
        rate, deviations = rate_and_deviation([stamp for stamp, _ in sends.between(start, end)])
        deviations_ms = [abs(d) * 1000 for d in deviations]
        local = [r["onset"] / 1000 for r in browser.page.of_kind("onset") if r["side"] == "local"]
        remote = [r["onset"] / 1000 for r in browser.page.of_kind("onset") if r["side"] == "remote"]
        burst_sent = [stamp for stamp, index in device.sent if index % PERIOD_FRAMES == 0]
        to_device = pair_delays(local, device_onsets(datagrams, celtframe, setup.workdir))
        to_browser = pair_delays(burst_sent, [t for t in remote if start <= t <= end])
        jitter_buffer = [r["jitterBufferMs"] for r in browser.page.of_kind("audio")
                         if "jitterBufferMs" in r]
        setup.db.set_status("idle")
        setup.gateway.wait_exit(10)

    table("peergate during one running call (Chromium <-> peergate <-> device), %.0f s, "
          "device sending %s%s" % (options.seconds, "from 'running' on"
                                   if options.device_joins_late else "before the gateway starts",
                                   ", Opus packets of %s ms" % options.opus_ptime
                                   if options.opus_ptime else ""),
          [["CPU % of one core", process["cpu"], "<= 3"],
           ["context switches per second (all threads)", process["switches_per_s"], "<= 500"],
           ["RSS MiB (max of 1 s samples)", max(rss_samples) / 1024.0, "<= 40"],
           ["datagrams per second", rate, "100 +- 1"],
           ["send deviation p50 ms", percentile(deviations_ms, 0.5), ""],
           ["send deviation p99 ms", percentile(deviations_ms, 0.99), "<= 1"],
           ["send deviation max ms", max(deviations_ms), ""],
           ["  bare %s sleep loop, same window: p99 ms" % floor["priority"],
            floor["p99_ms"], ""],
           ["delay browser->device median ms (n=%d)" % len(to_device),
            1000 * median(to_device), "<= 60"],
           ["delay device->browser median ms (n=%d)" % len(to_browser),
            1000 * median(to_browser), "<= 80"],
           ["  of which Chromium's jitter buffer, mean ms",
            jitter_buffer[-1] if jitter_buffer else float("nan"), ""]],
          ["figure", "value", "target"])
    table("where peergate's CPU goes and how often each thread wakes (threads by name; CPU "
          "from schedstat, switches voluntary + involuntary)",
          thread_rows(process["threads"]), THREAD_HEADERS)
    print_load()


if __name__ == "__main__":
    main()
