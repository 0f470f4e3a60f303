"""Calls on a Galera cluster of three (galera-4, each node a host of its own
on a LAN of network namespaces) outlive the loss of a node: 15 calls with
PEERGATE_DB_GRACE=15, spread over the nodes by their host lists, keep
running while one node is killed (kill -9) and, once it is back, while
another node's link is cut; afterwards an 'idle' that the call-control side
sets on any node ends that call within 6 s. The same through the haproxy of
the operator's guide (deploy/haproxy/), with the gateways on its loopback
address.

Skipped, saying why, where galera-4 (or haproxy) is not installed.

    PEERGATE_BINARY=... /usr/bin/python3 galera_cluster_test.py [unittest args]
"""

import asyncio
import shutil
import tempfile
import time
import unittest

from call_fleet import CallFleet
from callsetup import peergate_binary
from database_lan import DatabaseLan
from galera_cluster import available as galera_available
from galera_proxy import GaleraProxy, available as haproxy_available

CALLS = 15
GRACE_S = 15
TIMEOUT_S = 5
# After a fault: long enough for a write to wait out its timeout, the grace
# to run out and a refresh to come, so that a call the fault would end has
# ended.
WATCH_S = GRACE_S + TIMEOUT_S + 5
# A row refreshed every 5 s is never older than this.
FRESH_S = 7
IDLE_ENDS_WITHIN_S = 6


class GaleraClusterTest(unittest.TestCase):

    def setUp(self):
        missing = galera_available()
        if missing:
            self.skipTest(missing)
        self.workdir = tempfile.mkdtemp(prefix="peergate-galera-")
        self.bed = DatabaseLan(self.workdir, cluster=True, tag="c",
                               timeout_s=TIMEOUT_S).__enter__()
        self.cluster = self.bed.cluster
        self.bed.lan.enter_for_good(self.bed.gateways)

    def tearDown(self):
        self.bed.__exit__()
        shutil.rmtree(self.workdir, ignore_errors=True)

    def test_calls_outlive_a_killed_node_and_a_cut_link(self):
        asyncio.run(self.outlive_faults(self.bed.db_env))

    def test_calls_outlive_them_through_haproxy(self):
        missing = haproxy_available()
        if missing:
            self.skipTest(missing)
        with GaleraProxy(self.bed.lan, self.bed.gateways, self.cluster, self.workdir) as proxy:
            self.proxy = proxy
            asyncio.run(self.outlive_faults(
                lambda index: self.bed.db_env(hosts="127.0.0.1:%d" % proxy.port)))

    async def outlive_faults(self, db_env):
        database = self.bed.database()
        fleet = CallFleet(self.bed.lan, self.bed.gateways, self.bed.device, database,
                          peergate_binary(), self.workdir, db_env,
                          extra_env={"PEERGATE_DB_GRACE": str(GRACE_S)})
        try:
            await fleet.start(CALLS)
            probe = fleet.start_probe()
            faulted = time.monotonic()
            self.cluster[0].kill()
            await self.watch(fleet, "node 1 killed")
            await asyncio.to_thread(self.rejoin, 0)
            self.bed.lan.cut(self.cluster[1].member)
            await self.watch(fleet, "node 2 cut off")
            self.bed.lan.restore(self.cluster[1].member)
            await asyncio.to_thread(self.cluster.wait_synced, 1)
            await fleet.stop_probe(probe)
            print("longest signalling stall from the kill on: %.1f ms (the callers' own event "
                  "loop woke up to %.1f ms late)" % (1000 * fleet.longest_stall(since=faulted),
                                                     1000 * fleet.longest_lag(since=faulted)))
            await self.idle_ends_each_call(fleet)
        finally:
            await fleet.close()

    def rejoin(self, index):
        self.cluster[index].start()
        self.cluster.wait_synced(index)
        if hasattr(self, "proxy"):
            self.proxy.wait_up(len(self.cluster))

    async def watch(self, fleet, fault):
        """No call ends while the fault lasts, and every row stays fresh, as
        the nodes that the fault left alone see it."""
        await asyncio.sleep(WATCH_S)
        ended = fleet.ended()
        self.assertEqual(ended, [], "%s: calls %s ended:\n%s" % (
            fault, [call.call_id for call in ended],
            "\n".join(call.gateway.log_tail(5) for call in ended)))
        rows = await asyncio.to_thread(fleet.rows)
        stale = {call_id: row for call_id, row in rows.items() if row[1] >= FRESH_S}
        self.assertEqual(stale, {}, "%s: rows not refreshed" % fault)
        self.assertEqual(len(rows), CALLS)

    async def idle_ends_each_call(self, fleet):
        """Call i's 'idle' is set on node i mod 3; each call ends within 6 s."""
        set_at = {}
        for call in fleet.calls:
            node = self.cluster[call.index % len(self.cluster)]
            await asyncio.to_thread(self.bed.reader(node).set_status, "idle", call.call_id)
            set_at[call.call_id] = time.monotonic()
        ended_at = {}
        deadline = time.monotonic() + IDLE_ENDS_WITHIN_S + 2
        while len(ended_at) < CALLS and time.monotonic() < deadline:
            for call in fleet.ended():
                ended_at.setdefault(call.call_id, time.monotonic())
            await asyncio.sleep(0.05)
        late = {call_id: ended_at.get(call_id, float("inf")) - set_at[call_id]
                for call_id in set_at
                if ended_at.get(call_id, float("inf")) - set_at[call_id] > IDLE_ENDS_WITHIN_S}
        self.assertEqual(late, {}, "calls that outlived their 'idle' by more than %d s"
                         % IDLE_ENDS_WITHIN_S)
        print("'idle' to the end of the call: longest %.1f s"
              % max(ended_at[call_id] - set_at[call_id] for call_id in set_at))


if __name__ == "__main__":
    unittest.main()
