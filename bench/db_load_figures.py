#!/usr/bin/python3
"""What running calls cost the call database: statements, client traffic
and Galera write sets per call and second, on a cluster of three
(galera-4), and the same extrapolated to 1,000 and 10,000 calls.

  sudo -E env PYTHONPATH=tests/harness /usr/bin/python3 bench/db_load_figures.py \\
      [--calls 10] [--seconds 60]

Needs no test database: it makes its own cluster on a LAN of network
namespaces, as bench/db_fault_figures.py does, with the calls spread over
the nodes by their host lists (PEERGATE_BINARY is the gateway). A call is
a peergate with an aiortc caller that brought it to 'running'. The figures
are the differences of each node's global status counters over the window,
summed over the nodes; the test trigger that logs each write is dropped
first, so that the write sets are the gateway's alone.
"""

import argparse
import asyncio
import os
import shutil
import tempfile
import threading
import time

from call_fleet import CallFleet
from database_lan import DatabaseLan
from procstat import print_load, table

COUNTERS = ["Questions", "Bytes_received", "Bytes_sent", "wsrep_replicated",
            "wsrep_replicated_bytes", "wsrep_received_bytes"]


def counters(cluster):
    """{counter: value summed over the nodes}."""
    totals = dict.fromkeys(COUNTERS, 0)
    for node in cluster.nodes:
        for name, value in node.sql("SHOW GLOBAL STATUS WHERE Variable_name IN (%s);"
                                    % ",".join("'%s'" % name for name in COUNTERS)):
            totals[name] += int(value)
    return totals


async def measure(bed, binary, calls, seconds, workdir):
    database = bed.database()
    fleet = CallFleet(bed.lan, bed.gateways, bed.device, database, binary, workdir, bed.db_env)
    try:
        await fleet.start(calls)
        database.sql("DROP TRIGGER IpCallStatusWritten;")
        before = await asyncio.to_thread(counters, bed.cluster)
        began = time.monotonic()
        await asyncio.sleep(seconds)
        after = await asyncio.to_thread(counters, bed.cluster)
        window = time.monotonic() - began
        if fleet.ended():
            raise RuntimeError("%d calls ended during the window" % len(fleet.ended()))
        # The two status reads of the bench itself, on each node.
        delta = {name: after[name] - before[name] for name in COUNTERS}
        delta["Questions"] -= len(bed.cluster)
        return delta, window
    finally:
        await fleet.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--calls", type=int, default=10)
    parser.add_argument("--seconds", type=float, default=60)
    args = parser.parse_args()
    binary = os.environ.get("PEERGATE_BINARY")
    if not binary:
        parser.error("PEERGATE_BINARY is not set")
    print_load()
    workdir = tempfile.mkdtemp(prefix="peergate-dbload-")
    os.chmod(workdir, 0o711)  # the servers' user passes through to its folders
    outcome = []
    try:
        with DatabaseLan(os.path.join(workdir, "cluster"), cluster=True, tag="l") as bed:
            def run():
                bed.lan.enter_for_good(bed.gateways)
                outcome.append(asyncio.run(measure(bed, binary, args.calls, args.seconds,
                                                   workdir)))
            thread = threading.Thread(target=run)
            thread.start()
            thread.join()
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    delta, window = outcome[0]
    per_call_s = {name: value / args.calls / window for name, value in delta.items()}
    write_sets = delta["wsrep_replicated"]
    rows = [
        ["statements", "%.3f" % per_call_s["Questions"],
         "the gateways' (an update and a select every 5 s), on the node each is on"],
        ["client bytes in (to the servers)", "%.0f" % per_call_s["Bytes_received"], ""],
        ["client bytes out (to the gateways)", "%.0f" % per_call_s["Bytes_sent"], ""],
        ["write sets", "%.3f" % per_call_s["wsrep_replicated"],
         "%.0f bytes each" % (delta["wsrep_replicated_bytes"] / write_sets
                              if write_sets else 0)],
        ["replication bytes received (all nodes)", "%.0f" % per_call_s["wsrep_received_bytes"],
         "each write set reaches the other two nodes"],
    ]
    table("Per call and second (%d calls, %.0f s, 3 nodes)" % (args.calls, window), rows,
          ["what", "per call/s", "note"])
    scaled = []
    for calls in (1000, 10000):
        scaled.append([calls, "%.0f" % (per_call_s["Questions"] * calls),
                       "%.0f" % (per_call_s["Bytes_received"] * calls / 1024),
                       "%.0f" % (per_call_s["Bytes_sent"] * calls / 1024),
                       "%.0f" % (per_call_s["wsrep_replicated"] * calls),
                       "%.0f" % (per_call_s["wsrep_received_bytes"] * calls / 1024),
                       calls])
    table("Extrapolated", scaled, ["calls", "statements/s", "KiB/s in", "KiB/s out",
                                   "write sets/s", "replication KiB/s", "connections"])
    print_load()


if __name__ == "__main__":
    main()
