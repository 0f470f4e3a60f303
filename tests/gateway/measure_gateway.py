"""Figures of the gateway, measured with real parts (not a pass/fail test).

    /usr/bin/python3 measure_gateway.py PEERGATE_BINARY [CALLS]

Needs the environment of a test database server (scripts/test.sh, or
tests/harness/mariadb.sh start DIR PORT and `. DIR/env`) and root (network
namespaces). For CALLS calls (default 20), each with a fresh gateway and an
aiortc peer in namespaces of their own, it reports the median and the worst
of: process start to the 'ready' row, offer sent to answer received, answer
received to ICE connected at the peer, and (for the first five calls) peer
gone to the 'idle' row. Then it reports the RSS and the CPU share of one
idle waiting gateway over 10 s.
"""

import asyncio
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))

from aiortc_peer import AiortcCaller  # noqa: E402
from callsetup import CallSetup  # noqa: E402

IDLE_SAMPLE_S = 10
PEER_GONE_CALLS = 5


async def one_call(setup, measure_peer_gone):
    setup.gateway.start()
    ready = await asyncio.to_thread(setup.db.wait_for_write, "ready", 5)
    caller = AiortcCaller(setup.ws_url)
    await caller.connect()
    await caller.offer()
    await caller.wait_ice_connected(15)
    figures = {
        "start to 'ready' row": ready - setup.gateway.started_at,
        "offer to answer": caller.times["answer_received"] - caller.times["offer_sent"],
        "answer to ICE connected": caller.times["ice_connected"] - caller.times["answer_received"],
    }
    await asyncio.to_thread(setup.db.wait_for_write, "running", 5)
    gone = time.time()
    await caller.close()
    if measure_peer_gone:
        idle = await asyncio.to_thread(setup.db.wait_for_write, "idle", 30)
        figures["peer gone to 'idle' row"] = idle - gone
    return figures


def idle_gateway_figures():
    with CallSetup("measure_idle", log="none") as setup:
        setup.gateway.start()
        setup.db.wait_for_write("ready", 5)
        pid = setup.gateway.process.pid
        # `ip netns exec` runs the program as its child after exec; find it.
        children = open("/proc/%d/task/%d/children" % (pid, pid)).read().split()
        pid = int(children[0]) if children else pid
        ticks = os.sysconf("SC_CLK_TCK")

        def cpu_seconds():
            fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) / ticks

        time.sleep(1)
        before, started = cpu_seconds(), time.monotonic()
        time.sleep(IDLE_SAMPLE_S)
        used = cpu_seconds() - before
        elapsed = time.monotonic() - started
        rss_kb = next(int(line.split()[1]) for line in open("/proc/%d/status" % pid)
                      if line.startswith("VmRSS:"))
        return used / elapsed * 100, rss_kb / 1024


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    os.environ["PEERGATE_BINARY"] = sys.argv[1]
    calls = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    samples = {}
    for number in range(calls):
        with CallSetup("measure_%d" % number, log="none") as setup:
            figures = asyncio.run(one_call(setup, number < PEER_GONE_CALLS))
        for name, value in figures.items():
            samples.setdefault(name, []).append(value * 1000)
    for name, values in samples.items():
        print("%-26s median %7.1f ms   max %7.1f ms   (%d calls)"
              % (name, statistics.median(values), max(values), len(values)))
    cpu, rss = idle_gateway_figures()
    print("idle waiting gateway       CPU %.2f %% of one core, RSS %.1f MiB" % (cpu, rss))


if __name__ == "__main__":
    main()
