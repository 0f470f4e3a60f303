#!/usr/bin/python3
"""How many concurrent calls one machine carries: N peergate processes, each
with an aiortc caller and a device simulator in namespaces of its own.

  sudo -E env PYTHONPATH=tests/harness /usr/bin/python3 bench/capacity.py [--calls 1 8 32]
      [--seconds 20] [--peer aiortc|chromium] [--signal tone|speech]

Needs PEERGATE_BINARY, PEERGATE_TESTDATA_DIR and a test database (see
bench/README.md). Every call runs in a worker process of this script; all
calls come up first, then all measure over the same window: CPU, context
switches and RSS of their peergate, and the rate and send-time deviation of
the datagrams that their device receives. A call counts as degraded when its
rate leaves 100 +- 1 per second or its p99 deviation exceeds 2 ms.

The caller is aiortc (a tone) or headless Chromium (its fake microphone);
--signal speech plays the codec vectors' speech both ways instead of tones.
"""

import argparse
import asyncio
import json
import os
import subprocess
import sys
import time

from aiortc_peer import AiortcCaller
from browser import BrowserCall
from callsetup import CallSetup
from device import DeviceSimulator, SendCapture, percentile, rate_and_deviation, read_frames
from procstat import (SETTLE_S, THREAD_HEADERS, CpuWindow, ProcessWindow, SleepLoopReference,
                      median, print_load, summed_threads, table, thread_rows)
from signals import device_speech_frames_path, speech_wav

RATE_TOLERANCE = 1.0
P99_LIMIT_MS = 2.0


async def start_caller(setup, peer, signal):
    """The call's browser side, connected: a BrowserCall or an AiortcCaller."""
    if peer == "chromium":
        browser = setup.adopt(BrowserCall(
            setup, microphone_wav=speech_wav(setup.workdir) if signal == "speech" else None))
        await asyncio.to_thread(browser.wait_ice, "connected", 60)
        return browser
    caller = AiortcCaller(setup.ws_url)
    await caller.connect(20)
    await caller.offer()
    await caller.wait_ice_connected(60)
    return caller


async def worker_call(index, seconds, peer, signal, perf_events=()):
    streams = os.path.join(os.environ["PEERGATE_TESTDATA_DIR"], "celt081", "streams")
    with CallSetup("capacity_%d" % index, log="none") as setup:
        device = DeviceSimulator(setup.namespaces, setup.audio_port)
        device.send_frames(read_frames(device_speech_frames_path() if signal == "speech"
                                       else os.path.join(streams, "sine1k_m6.a.bit")))
        setup.adopt(device)
        sends = setup.adopt(SendCapture(setup.namespaces, setup.audio_port))
        setup.gateway.start()
        await asyncio.to_thread(setup.db.wait_for_write, "ready", 20)
        caller = await start_caller(setup, peer, signal)
        await asyncio.to_thread(setup.db.wait_for_write, "running", 20)
        await asyncio.sleep(SETTLE_S)
        print("READY %d" % setup.gateway.process.pid, flush=True)
        await asyncio.get_running_loop().run_in_executor(None, sys.stdin.readline)

        pid = setup.gateway.process.pid
        window = ProcessWindow(pid, perf_events).start()
        own_window = CpuWindow(os.getpid()).start()
        start = time.time()
        await asyncio.sleep(seconds)
        process, end = window.stop(), time.time()
        harness_cpu = own_window.stop()
        stamps = [stamp for stamp, _ in sends.between(start, end)]
        received = len(device.datagrams_between(start, end))
        rate, deviations = rate_and_deviation(stamps)
        result = {"cpu": process["cpu"], "switches_per_s": process["switches_per_s"],
                  "voluntary_per_s": process["voluntary_per_s"],
                  "threads": process["threads"], "rss_mib": process["rss_kib"] / 1024.0,
                  "pss_mib": process["pss_kib"] / 1024.0, "counted": process["counted"],
                  "window_s": process["seconds"],
                  "rate": len(stamps) / (end - start), "fitted_rate": rate,
                  # A call that sent (almost) nothing is degraded, not unmeasured.
                  "p99_ms": 1000 * percentile([abs(d) for d in deviations], 0.99)
                            if deviations else float("inf"),
                  "max_ms": 1000 * max((abs(d) for d in deviations), default=float("inf")),
                  "received_rate": received / (end - start), "harness_cpu": harness_cpu}
        setup.db.set_status("idle")
        await asyncio.to_thread(setup.gateway.wait_exit, 15)
        if peer == "aiortc":
            result["audio_frames"] = caller.remote_audio_frames
            await caller.close()
    print("RESULT " + json.dumps(result), flush=True)


def run_round(count, seconds, peer="aiortc", signal="tone", perf_events=(), during=None):
    """Measures `count` concurrent calls over one window of `seconds`; returns
    each call's result and the bare sleep loop's over the same window. With
    `perf_events`, each gateway's counts of them over the window too. With
    `during`, `during(gateway pids, seconds)` is called as the window opens
    and what it returns is waited for (`.wait()`) after it."""
    events = ["--perf-events", ",".join(perf_events)] if perf_events else []
    workers = [subprocess.Popen([sys.executable, os.path.abspath(__file__), "--worker", str(i),
                                 "--seconds", str(seconds), "--peer", peer, "--signal", signal,
                                 *events],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
               for i in range(count)]
    try:
        pids = []
        for worker in workers:
            line = worker.stdout.readline()
            if not line.startswith("READY "):
                raise RuntimeError("a call did not come up (%r)" % line)
            pids.append(int(line.split()[1]))
        for worker in workers:
            worker.stdin.write("GO\n")
            worker.stdin.flush()
        attached = during(pids, seconds) if during else None
        reference = SleepLoopReference(seconds)
        results = []
        for worker in workers:
            for line in worker.stdout:
                if line.startswith("RESULT "):
                    results.append(json.loads(line[len("RESULT "):]))
            worker.wait(60)
        if attached:
            attached.wait()
        return results, reference.result()
    finally:
        for worker in workers:
            if worker.poll() is None:
                worker.terminate()
                worker.wait(30)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--calls", type=int, nargs="+", default=[1, 8, 32])
    parser.add_argument("--seconds", type=float, default=20.0)
    parser.add_argument("--peer", choices=["aiortc", "chromium"], default="aiortc")
    parser.add_argument("--signal", choices=["tone", "speech"], default="tone")
    parser.add_argument("--worker", type=int, help=argparse.SUPPRESS)
    parser.add_argument("--perf-events", default="", help=argparse.SUPPRESS)
    options = parser.parse_args()
    if options.worker is not None:
        asyncio.run(worker_call(options.worker, options.seconds, options.peer, options.signal,
                                [e for e in options.perf_events.split(",") if e]))
        return

    rows, threads = [], {}
    for count in options.calls:
        results, floor = run_round(count, options.seconds, options.peer, options.signal)
        threads[count] = summed_threads((r["threads"] for r in results), 1.0 / len(results))
        degraded = sum(1 for r in results if abs(r["rate"] - 100) > RATE_TOLERANCE
                       or r["p99_ms"] > P99_LIMIT_MS)
        rows.append([count, len(results), median([r["cpu"] for r in results]),
                     max(r["cpu"] for r in results),
                     median([r["switches_per_s"] for r in results]),
                     median([r["rss_mib"] for r in results]),
                     min(r["rate"] for r in results), max(r["rate"] for r in results),
                     median([r["p99_ms"] for r in results]), max(r["p99_ms"] for r in results),
                     max(r["max_ms"] for r in results), floor["p99_ms"], degraded,
                     sum(r["cpu"] + r["harness_cpu"] for r in results) / 100.0])
    table("concurrent calls on this machine (%d cores), %.0f s window per round, %s callers, %s"
          % (os.cpu_count(), options.seconds, options.peer, options.signal), rows,
          ["calls", "measured", "CPU% med", "CPU% max", "switches/s med", "RSS MiB med",
           "rate min", "rate max",
           "p99 ms med", "p99 ms max", "dev max ms", "loop p99 ms", "degraded",
           "cores busy (gw+peers)"])
    print("target: every call at 100 +- 1 datagrams/s and p99 send deviation <= 2 ms; "
          "<= 500 context switches/s per call")
    print("cores busy: the gateways and this script's workers (not Chromium)")
    for count, per_call in threads.items():
        table("peergate by thread at %d call(s), per call (mean over the calls)" % count,
              thread_rows(per_call), THREAD_HEADERS)
    print("loop p99: a bare %s 10 ms sleep loop over the same window, the machine's floor"
          % floor["priority"])
    print_load()


if __name__ == "__main__":
    main()
