#!/usr/bin/python3
"""Signalling and status-write timings of peergate, and its idle cost.

  sudo -E env PYTHONPATH=tests/harness /usr/bin/python3 bench/call_figures.py [--calls 20] [--idle-seconds 10]

Needs PEERGATE_BINARY and a test database (see bench/README.md). Each call:
a fresh peergate with its call row, an aiortc caller that offers, waits for
ICE and hangs up. Times come from the caller (offer sent, answer received)
and from a trigger on the call row (each status write, microseconds, from
the database server's clock on the same machine).
"""

import argparse
import asyncio
import time

from aiortc_peer import AiortcCaller
from callsetup import CallSetup, peergate_binary
from gateway import Gateway, free_port_pair
from procstat import CpuWindow, median, print_load, rss_kib, table


def fresh_gateway(setup, log="none"):
    """A new peergate for the same call row, on new ports."""
    setup.gateway.stop()
    setup.ws_port, setup.audio_port = free_port_pair()
    setup.db.sql("DELETE FROM StatusLog; UPDATE IpCall SET status = 'active', "
                 "webrtcStatus = NULL, wsPort = '%d', audioPort = '%d' WHERE id = %d;"
                 % (setup.ws_port, setup.audio_port, setup.db.call_id))
    setup.gateway = Gateway(peergate_binary(), setup.namespaces, setup.db, setup.cert, setup.key,
                            setup.workdir, log=log)
    return setup.gateway.start()


async def one_call(setup):
    gateway = fresh_gateway(setup)
    ready_at = await asyncio.to_thread(setup.db.wait_for_write, "ready", 5)
    caller = AiortcCaller(setup.ws_url)
    await caller.connect()
    await caller.offer()
    await caller.wait_ice_connected(15)
    running_at = await asyncio.to_thread(setup.db.wait_for_write, "running", 5)
    gone = time.time()
    await caller.close()
    idle_at = await asyncio.to_thread(setup.db.wait_for_write, "idle", 20)
    await asyncio.to_thread(gateway.wait_exit, 10)
    return {
        "start_to_ready_ms": 1000 * (ready_at - gateway.started_at),
        "offer_to_answer_ms": 1000 * (caller.times["answer_received"] - caller.times["offer_sent"]),
        "answer_to_connected_ms": 1000 * (running_at - caller.times["answer_received"]),
        "gone_to_idle_ms": 1000 * (idle_at - gone),
    }


def idle_gateway(setup, seconds):
    gateway = fresh_gateway(setup)
    setup.db.wait_for_write("ready", 5)
    time.sleep(1.0)
    window = CpuWindow(gateway.process.pid).start()
    time.sleep(seconds)
    cpu = window.stop()
    rss = rss_kib(gateway.process.pid)
    gateway.interrupt()
    gateway.wait_exit(10)
    return cpu, rss


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--calls", type=int, default=20)
    parser.add_argument("--idle-seconds", type=float, default=10.0)
    options = parser.parse_args()

    with CallSetup("bench_call_figures") as setup:
        results = []
        for _ in range(options.calls):
            results.append(asyncio.run(one_call(setup)))
        cpu, rss = idle_gateway(setup, options.idle_seconds)

    targets = {"start_to_ready_ms": "<= 100", "offer_to_answer_ms": "<= 30",
               "answer_to_connected_ms": "", "gone_to_idle_ms": ""}
    rows = []
    for key, target in targets.items():
        values = [result[key] for result in results]
        rows.append([key, median(values), min(values), max(values), target])
    table("peergate signalling figures over %d calls (aiortc caller, veth in a namespace)"
          % len(results), rows, ["figure", "median", "min", "max", "target (median)"])
    table("idle waiting gateway ('ready', no browser) over %.0f s" % options.idle_seconds,
          [["CPU % of one core", cpu, "< 1"], ["RSS MiB", rss / 1024.0, ""]],
          ["figure", "value", "target"])
    print_load()


if __name__ == "__main__":
    main()
