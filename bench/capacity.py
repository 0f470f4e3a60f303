#!/usr/bin/python3
"""How many concurrent calls one machine carries: N peergate processes, each
with an aiortc caller and a device simulator in namespaces of its own.

  sudo -E env PYTHONPATH=tests/harness /usr/bin/python3 bench/capacity.py [--calls 1 8 32] [--seconds 20]

Needs PEERGATE_BINARY, PEERGATE_TESTDATA_DIR and a test database (see
bench/README.md). Every call runs in a worker process of this script; all
calls come up first, then all measure over the same window: CPU and RSS of
their peergate, and the rate and send-time deviation of the datagrams that
their device receives. A call counts as degraded when its rate leaves
100 +- 1 per second or its p99 deviation exceeds 2 ms.
"""

import argparse
import asyncio
import json
import os
import subprocess
import sys
import time

from aiortc_peer import AiortcCaller
from callsetup import CallSetup
from device import DeviceSimulator, SendCapture, percentile, rate_and_deviation, read_frames
from procstat import CpuWindow, SleepLoopReference, median, print_load, rss_kib, table

RATE_TOLERANCE = 1.0
P99_LIMIT_MS = 2.0


async def worker_call(index, seconds):
    streams = os.path.join(os.environ["PEERGATE_TESTDATA_DIR"], "celt081", "streams")
    with CallSetup("capacity_%d" % index, log="none") as setup:
        device = DeviceSimulator(setup.namespaces, setup.audio_port)
        device.send_frames(read_frames(os.path.join(streams, "sine1k_m6.a.bit")))
        setup.adopt(device)
        sends = setup.adopt(SendCapture(setup.namespaces, setup.audio_port))
        setup.gateway.start()
        await asyncio.to_thread(setup.db.wait_for_write, "ready", 20)
        caller = AiortcCaller(setup.ws_url)
        await caller.connect(20)
        await caller.offer()
        await caller.wait_ice_connected(60)
        await asyncio.to_thread(setup.db.wait_for_write, "running", 20)
        print("READY", flush=True)
        await asyncio.get_running_loop().run_in_executor(None, sys.stdin.readline)

        pid = setup.gateway.process.pid
        window = CpuWindow(pid).start()
        own_window = CpuWindow(os.getpid()).start()
        start = time.time()
        await asyncio.sleep(seconds)
        cpu, end, rss = window.stop(), time.time(), rss_kib(pid)
        harness_cpu = own_window.stop()
        stamps = [stamp for stamp, _ in sends.between(start, end)]
        received = len(device.datagrams_between(start, end))
        rate, deviations = rate_and_deviation(stamps)
        result = {"cpu": cpu, "rss_mib": rss / 1024.0, "rate": len(stamps) / (end - start),
                  "fitted_rate": rate,
                  # A call that sent (almost) nothing is degraded, not unmeasured.
                  "p99_ms": 1000 * percentile([abs(d) for d in deviations], 0.99)
                            if deviations else float("inf"),
                  "max_ms": 1000 * max((abs(d) for d in deviations), default=float("inf")),
                  "received_rate": received / (end - start), "harness_cpu": harness_cpu,
                  "audio_frames": caller.remote_audio_frames}
        setup.db.set_status("idle")
        await asyncio.to_thread(setup.gateway.wait_exit, 15)
        await caller.close()
    print("RESULT " + json.dumps(result), flush=True)


def run_round(count, seconds):
    workers = [subprocess.Popen([sys.executable, os.path.abspath(__file__), "--worker", str(i),
                                 "--seconds", str(seconds)],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
               for i in range(count)]
    try:
        for worker in workers:
            line = worker.stdout.readline()
            if line.strip() != "READY":
                raise RuntimeError("a call did not come up (%r)" % line)
        for worker in workers:
            worker.stdin.write("GO\n")
            worker.stdin.flush()
        reference = SleepLoopReference(seconds)
        results = []
        for worker in workers:
            for line in worker.stdout:
                if line.startswith("RESULT "):
                    results.append(json.loads(line[len("RESULT "):]))
            worker.wait(60)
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
    parser.add_argument("--worker", type=int, help=argparse.SUPPRESS)
    options = parser.parse_args()
    if options.worker is not None:
        asyncio.run(worker_call(options.worker, options.seconds))
        return

    rows = []
    for count in options.calls:
        results, floor = run_round(count, options.seconds)
        degraded = sum(1 for r in results if abs(r["rate"] - 100) > RATE_TOLERANCE
                       or r["p99_ms"] > P99_LIMIT_MS)
        rows.append([count, len(results), median([r["cpu"] for r in results]),
                     max(r["cpu"] for r in results), median([r["rss_mib"] for r in results]),
                     min(r["rate"] for r in results), max(r["rate"] for r in results),
                     median([r["p99_ms"] for r in results]), max(r["p99_ms"] for r in results),
                     max(r["max_ms"] for r in results), floor["p99_ms"], degraded,
                     sum(r["cpu"] + r["harness_cpu"] for r in results) / 100.0])
    table("concurrent calls on this machine (%d cores), %.0f s window per round"
          % (os.cpu_count(), options.seconds), rows,
          ["calls", "measured", "CPU% med", "CPU% max", "RSS MiB med", "rate min", "rate max",
           "p99 ms med", "p99 ms max", "dev max ms", "loop p99 ms", "degraded",
           "cores busy (gw+peers)"])
    print("target: every call at 100 +- 1 datagrams/s and p99 send deviation <= 2 ms")
    print("loop p99: a bare %s 10 ms sleep loop over the same window, the machine's floor"
          % floor["priority"])
    print_load()


if __name__ == "__main__":
    main()
