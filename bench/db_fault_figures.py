#!/usr/bin/python3
"""What faults of the call database do to running calls, for an older
build of peergate and the current one with PEERGATE_DB_GRACE=0 and =15:
how many calls each fault leaves running, the longest the gateways'
signalling stood still meanwhile, what the call rows end as, and the lines
the gateways logged.

  sudo -E env PYTHONPATH=tests/harness /usr/bin/python3 bench/db_fault_figures.py \\
      --before OLD/peergate [--after NEW/peergate] [--calls 15] [--only TEXT]

Needs no test database: it makes its own servers. `--after` defaults to
PEERGATE_BINARY. Every fault runs on a LAN of network namespaces (198.19.x.0/24)
with the calls' gateways on one host, the device on another, and the
database on its own host: one MariaDB server, or a Galera cluster of three
(galera-4) for the node faults. The gateways' account has only the grants
of docs/operating.md. A call is a peergate with an aiortc caller that
brought it to 'running'; each caller pings the gateway on its signalling
websocket every 50 ms, and the longest round trip while the fault and its
aftermath last is the signalling stall. On the cluster, call i lists the
nodes from node i mod 3 on (PEERGATE_DB_HOST=a:3306,b:3306,c:3306), so that
the calls are spread over the nodes.
"""

import argparse
import asyncio
import collections
import os
import re
import shutil
import subprocess
import tempfile
import threading
import time

from call_fleet import CallFleet
from database_lan import DB_NAME, DatabaseLan
from galera_cluster import available as galera_available
from packet_drop import drop_packets_to, stop_dropping
from procstat import print_load, table

DB_TIMEOUT_S = 5
GRACE_S = 15
# Before a fault, so that every call has refreshed at least once and the
# stall figure has a baseline.
BASELINE_S = 6
# After a fault has been cleared: long enough for the grace, a statement's
# timeout and a refresh to run out, so that a call still running then was
# kept.
SETTLE_S = GRACE_S + DB_TIMEOUT_S + 10
# A row whose webrtcUpdate is younger than this is being refreshed.
FRESH_S = 7


class Fault:
    def __init__(self, name, needs, inject, seconds=0):
        self.name = name
        self.needs = needs  # "server" or "cluster"
        self.inject = inject  # (bed, fleet) -> None, blocking, in a thread
        self.seconds = seconds


def restart(seconds):
    def inject(bed, fleet):
        # Down from the stop signal to the start again, as a service restart.
        began = time.monotonic()
        bed.server.stop()
        time.sleep(max(0.0, seconds - (time.monotonic() - began)))
        bed.server.start()
        bed.server.wait_ready()
        bed.notes.append("down %.1f s" % (time.monotonic() - began))
    return inject


def drop(seconds):
    def inject(bed, fleet):
        drop_packets_to(bed.gateways.namespace, bed.server.address)
        time.sleep(seconds)
        stop_dropping(bed.gateways.namespace)
    return inject


def table_lock(bed, fleet, seconds=10):
    bed.server.sql("LOCK TABLES IpCall WRITE; DO SLEEP(%d); UNLOCK TABLES;" % seconds, DB_NAME,
                   timeout=seconds + 30)


def read_only(bed, fleet, seconds=10):
    bed.server.sql("SET GLOBAL read_only = 1;")
    time.sleep(seconds)
    bed.server.sql("SET GLOBAL read_only = 0;")


def delete_rows(bed, fleet):
    bed.server.sql("DELETE FROM IpCall;", DB_NAME)


def kill_node(bed, fleet):
    bed.cluster[0].kill()


def cut_node(bed, fleet):
    bed.lan.cut(bed.cluster[1].member)


FAULTS = [
    Fault("restart 3 s", "server", restart(3), 3),
    Fault("stop 30 s", "server", restart(30), 30),
    Fault("packets dropped 4 s", "server", drop(4), 4),
    Fault("packets dropped 30 s", "server", drop(30), 30),
    Fault("table lock 10 s", "server", table_lock, 10),
    Fault("read-only 10 s", "server", read_only, 10),
    Fault("row deleted", "server", delete_rows),
    Fault("Galera node kill -9", "cluster", kill_node),
    Fault("Galera node link cut", "cluster", cut_node),
]


class Bed(DatabaseLan):
    """The LAN and the database of one kind of fault, and the way back."""

    def __init__(self, kind, workdir):
        super().__init__(workdir, cluster=kind == "cluster", tag="b", timeout_s=DB_TIMEOUT_S)
        self.notes = []

    def heal(self):
        """Everything as before the fault."""
        if self.cluster is not None:
            self.lan.restore(self.cluster[1].member)
            for index, node in enumerate(self.cluster.nodes):
                if not node.running():
                    node.start()
                self.cluster.wait_synced(index)
        else:
            stop_dropping_quietly(self.gateways.namespace)
            if not self.server.running():
                self.server.start()
            self.server.wait_ready()
            self.server.sql("SET GLOBAL read_only = 0;")


def stop_dropping_quietly(namespace):
    try:
        stop_dropping(namespace)
    except subprocess.CalledProcessError:
        pass  # no rule


_LINE = re.compile(r"^(?:warning|error) call \d+ \(([\w.+-]+):\d+\): (.*)$")


def log_summary(calls, width=110):
    """The gateways' warning and error lines from the fault on, alike ones
    counted once: the numbers in them (call ids, times, ports) made '#'."""
    counts = collections.Counter()
    for call in calls:
        for line in call.log_since_mark().splitlines():
            match = _LINE.match(line)
            if match:
                text = re.sub(r"\d+(\.\d+)?", "#", match.group(2))
                counts[text[:width]] += 1
    return ["%dx %s" % (count, text) for text, count in counts.most_common()]


def rows_summary(rows, calls):
    kinds = collections.Counter()
    for call in calls:
        if call.call_id not in rows:
            kinds["row gone"] += 1
            continue
        status, age = rows[call.call_id]
        if age >= FRESH_S:
            kinds[status + " stale"] += 1
        elif call.gateway.running():
            kinds[status + " fresh"] += 1
        else:
            # A statement that the kernel still retransmitted after the
            # gateway had given up on it and ended.
            kinds[status + " fresh, written after the call ended"] += 1
    return ", ".join("%d %s" % (count, kind) for kind, count in sorted(kinds.items()))


async def measure(bed, fault, binary, grace, calls, workdir):
    database = bed.database()
    extra = {} if grace is None else {"PEERGATE_DB_GRACE": str(grace)}
    fleet = CallFleet(bed.lan, bed.gateways, bed.device, database, binary, workdir,
                      bed.db_env, extra_env=extra)
    bed.notes = []
    try:
        await fleet.start(calls)
        probe = fleet.start_probe()
        await asyncio.sleep(BASELINE_S)
        baseline = fleet.longest_stall()
        began = time.monotonic()
        fleet.mark_logs()
        await asyncio.to_thread(fault.inject, bed, fleet)
        await asyncio.sleep(SETTLE_S)
        await fleet.stop_probe(probe)
        rows = await asyncio.to_thread(fleet.rows)
        return {"kept": len(fleet.kept()), "calls": calls, "baseline": baseline,
                "stall": fleet.longest_stall(since=began),
                "net": fleet.longest_stall(since=began, net_of_lag=True),
                "ended_on": fleet.longest_stall(since=began, answered=False),
                "lag": fleet.longest_lag(since=began),
                "rows": rows_summary(rows, fleet.calls), "log": log_summary(fleet.calls),
                "notes": list(bed.notes)}
    finally:
        await fleet.close()
        await asyncio.to_thread(bed.heal)


def milliseconds(seconds):
    return "-" if seconds is None else "%.0f ms" % (1000 * seconds)


def print_results(results):
    rows = []
    for fault, subject, result in results:
        if isinstance(result, str):
            rows.append([fault, subject, result, "", "", "", "", "", ""])
            continue
        rows.append([fault, subject, "%d/%d" % (result["kept"], result["calls"]),
                     milliseconds(result["stall"]), milliseconds(result["net"]),
                     milliseconds(result["ended_on"]),
                     milliseconds(result["lag"]), milliseconds(result["baseline"]),
                     result["rows"] + ("; " + ", ".join(result["notes"])
                                       if result["notes"] else "")])
    table("Database faults during %s running calls. stall: the longest round trip of an "
          "answered websocket ping from the fault on; net: the same, each round trip less how "
          "late the callers' event loop woke during it (the gateway's own share); ended on: "
          "the longest a ping waited that "
          "a call ended on, its end included; lag: how late the callers' event loop (where "
          "the pings run) woke at worst meanwhile; baseline: the longest answered ping before "
          "the fault" % results[0][2]["calls"]
          if results and not isinstance(results[0][2], str) else "Database faults",
          rows, ["fault", "build", "kept", "stall", "net", "ended on", "lag", "baseline",
                 "rows at the end"])
    print("\nLog lines (warning and error; numbers as #):")
    for fault, subject, result in results:
        if isinstance(result, str):
            continue
        print("  %s, %s:" % (fault, subject))
        for line in result["log"][:8] or ["(none)"]:
            print("    " + line)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--before", required=True, help="the older build's peergate")
    parser.add_argument("--after", default=os.environ.get("PEERGATE_BINARY"),
                        help="the current build's peergate (default: PEERGATE_BINARY)")
    parser.add_argument("--calls", type=int, default=15)
    parser.add_argument("--only", default="", help="only faults whose name contains TEXT")
    parser.add_argument("--subjects", default="before,grace 0,grace 15",
                        help="comma-separated: before, grace 0, grace 15")
    args = parser.parse_args()
    subjects = {"before": (args.before, None), "grace 0": (args.after, 0),
                "grace %d" % GRACE_S: (args.after, GRACE_S)}
    chosen = [name.strip() for name in args.subjects.split(",")]
    for name in chosen:
        if name not in subjects or subjects[name][0] is None:
            parser.error("subject %r needs --before/--after" % name)
    faults = [fault for fault in FAULTS if args.only in fault.name]
    print_load()
    results = []
    workdir = tempfile.mkdtemp(prefix="peergate-dbfaults-")
    os.chmod(workdir, 0o711)  # the servers' user passes through to its folders
    try:
        for kind in ("server", "cluster"):
            kind_faults = [fault for fault in faults if fault.needs == kind]
            if not kind_faults:
                continue
            if kind == "cluster" and galera_available() is not None:
                for fault in kind_faults:
                    results += [(fault.name, name, "not run: " + galera_available())
                                for name in chosen]
                continue
            with Bed(kind, os.path.join(workdir, kind)) as bed:
                result_holder = []

                # The callers' event loop lives in the gateways' namespace.
                def run():
                    bed.lan.enter_for_good(bed.gateways)
                    for fault in kind_faults:
                        for name in chosen:
                            binary, grace = subjects[name]
                            run_dir = tempfile.mkdtemp(dir=workdir)
                            try:
                                outcome = asyncio.run(
                                    measure(bed, fault, binary, grace, args.calls, run_dir))
                            except Exception as error:  # one run's failure is its figure
                                outcome = "failed: %s" % str(error).splitlines()[0][:120]
                            result_holder.append((fault.name, name, outcome))
                            print("%s, %s: %s" % (fault.name, name, outcome
                                                  if isinstance(outcome, str) else
                                                  "%d/%d kept" % (outcome["kept"],
                                                                  outcome["calls"])),
                                  flush=True)
                thread = threading.Thread(target=run)
                thread.start()
                thread.join()
                results += result_holder
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    print_load()
    print_results(results)


if __name__ == "__main__":
    main()
