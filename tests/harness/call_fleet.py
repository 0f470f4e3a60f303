"""Many calls at once on a test LAN (lan.py), for tests and benchmarks of
the call database's faults: each call is a peergate process on the gateway
host with an aiortc caller beside it that brings the call to 'running',
and every call row lives in one database of the call-control side.

    fleet = CallFleet(lan, gateway_host, device_host, database, binary, workdir,
                      db_env=lambda index: {"PEERGATE_DB_HOST": ...})
    await fleet.start(15)
    probe = fleet.start_probe()        # a websocket ping on every caller
    ... a fault ...
    stalls = await fleet.stop_probe(probe)
    fleet.ended()                      # the calls whose gateway has exited
    await fleet.close()

The thread that runs the event loop must already be in the gateway host's
namespace (lan.enter_for_good), where the callers and the gateways meet
on the host's LAN address. The device host only takes the gateways'
datagrams (a rule there drops them, so that no ICMP comes back).
"""

import asyncio
import bisect
import os
import subprocess
import time

import websockets

from aiortc_call import ICE_TIMEOUT, READY_TIMEOUT, RUNNING_TIMEOUT, blocking
from aiortc_peer import AiortcCaller
from gateway import Gateway, free_port_pair
from tlscert import make_certificate

FIRST_CALL_ID = 101
# A ping every 50 ms on each caller's websocket: a main loop that stands
# still shows as the round trip of the ping that waited for it.
PING_INTERVAL_S = 0.05
PING_TIMEOUT_S = 60
LAG_TICK_S = 0.005
# How often a call's row is written when nothing changes.
REFRESH_S = 5.0


def drop_datagrams(lan, member):
    rules = "table ip devicesink {\n  chain input { type filter hook input priority 0; " \
            "udp dport 1024-65535 drop; }\n}\n"
    subprocess.run(lan.exec_prefix(member) + ["nft", "-f", "-"], input=rules, text=True,
                   check=True, capture_output=True)


class FleetCall:
    def __init__(self, index, call_id, ws_port, audio_port, gateway):
        self.index = index
        self.call_id = call_id
        self.ws_port = ws_port
        self.audio_port = audio_port
        self.gateway = gateway
        self.caller = None
        # (sent, round trip, answered) in seconds, time.monotonic(); a ping
        # that the gateway never answered because the call ended counts
        # until the end, unanswered.
        self.pings = []
        self.log_mark = 0  # where the lines of interest begin in the gateway's log

    def log_since_mark(self):
        return self.gateway.log()[self.log_mark:]


class CallFleet:
    """`db_env(index)` gives call `index` its PEERGATE_DB_* settings (host
    list, port, user, password, name), over those of `database`;
    `extra_env` goes to every gateway."""

    def __init__(self, lan, host, device, database, binary, workdir, db_env, extra_env=None,
                 log="warning"):
        self.lan = lan
        self.host = host
        self.device = device
        self.database = database
        self.binary = binary
        self.workdir = workdir
        self.db_env = db_env
        self.extra_env = dict(extra_env or {})
        self.log = log
        self.calls = []
        self._cert = None

    async def start(self, count, spread_s=REFRESH_S):
        """Starts `count` calls and waits until every row says 'running'.
        The callers come one after another over `spread_s`: each call's
        refresh keeps the phase of its 'running' write, and calls of a
        call-control system do not refresh in step."""
        if self._cert is None:
            self._cert = make_certificate(self.workdir, [self.host.address])
            drop_datagrams(self.lan, self.device)
        cert, key = self._cert
        for index in range(len(self.calls), len(self.calls) + count):
            call_id = FIRST_CALL_ID + index
            ws_port, audio_port = free_port_pair()
            self.database.add_call_row(call_id, audio_port, ws_port)
            workdir = os.path.join(self.workdir, "call%d" % call_id)
            os.makedirs(workdir, exist_ok=True)
            env = self.db_env(index)
            env.update(self.extra_env)
            gateway = Gateway(self.binary, self.lan.gateway_host(self.host), self.database, cert,
                              key, workdir, log=self.log, extra_env=env)
            self.calls.append(FleetCall(index, call_id, ws_port, audio_port,
                                        gateway.start(call_id=call_id)))
        fresh = self.calls[-count:]
        for call in fresh:
            await blocking(self.database.wait_for_write, "ready", READY_TIMEOUT + 10, 0,
                           call.call_id)
        await asyncio.gather(*(self._bring_up(call, spread_s * i / count)
                               for i, call in enumerate(fresh)))

    async def _bring_up(self, call, delay):
        await asyncio.sleep(delay)
        call.caller = AiortcCaller("wss://%s:%d/" % (self.host.address, call.ws_port))
        await call.caller.connect()
        await call.caller.offer()
        await call.caller.wait_ice_connected(ICE_TIMEOUT)
        await blocking(self.database.wait_for_write, "running", RUNNING_TIMEOUT, 0, call.call_id)

    def start_probe(self):
        """Pings every call's websocket until stop_probe, and watches how
        late the event loop of the callers and the pings itself runs."""
        self._probing = True
        self._lags = []
        return ([asyncio.ensure_future(self._ping(call)) for call in self.calls]
                + [asyncio.ensure_future(self._watch_lag())])

    async def stop_probe(self, tasks):
        self._probing = False
        await asyncio.gather(*tasks, return_exceptions=True)

    async def _ping(self, call):
        while self._probing and call.gateway.running():
            sent = time.monotonic()
            try:
                waiter = await call.caller.ws.ping()
                await asyncio.wait_for(waiter, PING_TIMEOUT_S)
            except (websockets.ConnectionClosed, asyncio.TimeoutError):
                call.pings.append((sent, time.monotonic() - sent, False))
                return
            call.pings.append((sent, time.monotonic() - sent, True))
            await asyncio.sleep(PING_INTERVAL_S)

    async def _watch_lag(self):
        while self._probing:
            asked = time.monotonic()
            await asyncio.sleep(LAG_TICK_S)
            self._lags.append((asked, time.monotonic() - asked - LAG_TICK_S))

    def longest_stall(self, since=None, answered=True, net_of_lag=False):
        """The longest round trip (s) of a ping that was answered (or, with
        `answered` False, of one that a call ended on), since a monotonic
        time; with `net_of_lag`, each less how late the callers' event loop
        woke meanwhile, which delayed the pong's reading as much."""
        trips = [trip - (self._lag_within(sent, sent + trip) if net_of_lag else 0.0)
                 for call in self.calls for sent, trip, was in call.pings
                 if was == answered and (since is None or sent >= since)]
        return max(trips, default=None)

    def _lag_within(self, start, end):
        """How long (s) of [start, end] the callers' event loop was late.
        The late spans follow one another, so those that meet the window
        are found by bisection (a run has thousands of pings and ticks)."""
        if getattr(self, "_late_spans_of", None) != (id(self._lags), len(self._lags)):
            self._late_spans_of = (id(self._lags), len(self._lags))
            self._late_starts = [asked + LAG_TICK_S for asked, _ in self._lags]
            self._late_ends = [due + lag for due, (_, lag) in zip(self._late_starts, self._lags)]
        first = bisect.bisect_right(self._late_ends, start)
        last = bisect.bisect_left(self._late_starts, end)
        return sum(max(0.0, min(end, self._late_ends[i]) - max(start, self._late_starts[i]))
                   for i in range(first, last))

    def longest_lag(self, since=None):
        """How late (s), at the most, the callers' event loop woke since a
        monotonic time: a ping's round trip includes as much of its own."""
        return max((lag for asked, lag in self._lags if since is None or asked >= since),
                   default=None)

    def mark_logs(self):
        """Later log_since_mark() calls give what each gateway logs from now on."""
        for call in self.calls:
            call.log_mark = len(call.gateway.log())

    def ended(self):
        return [call for call in self.calls if not call.gateway.running()]

    def kept(self):
        return [call for call in self.calls if call.gateway.running()
                and call.caller.pc.iceConnectionState in ("completed", "connected")]

    def rows(self):
        """{call id: (webrtcStatus, seconds since its webrtcUpdate)}; a
        deleted row is missing."""
        ids = ",".join(str(call.call_id) for call in self.calls)
        rows = self.database.sql(
            "SELECT id, webrtcStatus, TIMESTAMPDIFF(MICROSECOND, webrtcUpdate, NOW(3)) / 1e6 "
            "FROM IpCall WHERE id IN (%s);" % ids)
        return {int(call_id): (status, float(age)) for call_id, status, age in rows}

    async def close(self):
        for call in self.calls:
            if call.caller is not None:
                try:
                    await asyncio.wait_for(call.caller.close(), 5)
                except Exception:  # the call may be gone already
                    pass
            call.gateway.stop()
