"""One fresh gateway of one build under attack, and what is measured around
every attack.

Each attack runs against a gateway of its own with a signalling secret (a
build that does not know the setting ignores it) and systemd's default
descriptor limits, in namespaces of its own: the device is a simulator
sending a tone; the browser is an aiortc caller with a call token, in the
gateway's namespace on the gateway's address; attackers connect from
loopback addresses of that namespace (127.0.0.1 and up), so that a gateway
that tells sources apart can tell the attacker from the browser.

What every row gets, as far as the attack makes it meaningful:
- the browser's audio: frames a second that the call's caller received from
  the gateway over a window of the attack (aiortc's are 20 ms: 50/s);
- the device's datagrams a second from the gateway over the same window
  (100/s);
- whether a browser with a fresh token, started during the attack, reaches
  'running' in the call row, and how long after its start (during a call,
  which takes one caller, whether and how fast its websocket is answered
  instead: the gateway's main loop at work);
- the gateway's CPU (% of one core) and peak RSS while the attack lasts, its
  RSS 10 s after a flood has ended (with the browser's call still up), and
  the bytes it logged.
"""

import asyncio
import contextlib
import resource
import ssl
import subprocess
import threading
import time

import websockets

from aiortc_peer import AiortcCaller
import call_token
from callsetup import CallSetup
from device import tone_device
from gateway import Gateway
from procstat import cpu_seconds, rss_kib

SECRET = b"attack figures secret of the call-control side"
# What systemd gives a service unless its unit says otherwise: a soft
# limit of 1,024 under a hard one of 524,288 (here: as high as ours goes).
SERVICE_DESCRIPTORS = (1024, min(524288, resource.getrlimit(resource.RLIMIT_NOFILE)[1]))
# How long a fresh browser may take before it counts as locked out, and
# how long its websocket alone may take to open.
FRESH_BROWSER_TIMEOUT_S = 15
FRESH_OPEN_S = 5.0
# How long the figures wait for a gateway to end before they give up on it.
END_WAIT_S = 30.0
# A flood's memory must have gone back this long after its end.
AFTER_FLOOD_S = 10
# Where attackers connect from and to: loopback addresses of the gateway's
# namespace, never the browser's.
ATTACKER_HOST = "127.0.0.1"


def attacker_source(number):
    """The number-th attacker source address (0: 127.0.0.1)."""
    return "127.0.%d.%d" % ((number + 1) // 256, (number + 1) % 256)


def client_context():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    return context


def run(coroutine, timeout=180):
    return asyncio.run(asyncio.wait_for(coroutine, timeout))


class Attack:
    """One row of the table: `run(target)` carries the attack out and
    returns what came of it in words. `log` is the gateway's PEERGATE_LOG;
    `env` more of its settings; `row` the changes to the call row it starts
    from ({column: value}; "call_id": the command line's call id instead of
    the row's; "{ws_port}" and "{audio_port}" in a value stand for the
    setup's own ports), None for the usual row; `network` a function of the
    CallSetup that adds to its network before the gateway starts (what it
    returns is the target's `network`)."""

    def __init__(self, name, run, row=None, log="warning", env=None, network=None):
        self.name, self.run, self.log = name, run, log
        self.row = dict(row or {})
        self.env = dict(env or {})
        self.network = network


class Figures:
    """The columns of one row; None where the attack does not measure it."""

    COLUMNS = ["result", "browser audio /s", "device datagrams /s", "fresh browser",
               "CPU %", "peak RSS MiB", "RSS after MiB", "log kB"]

    def __init__(self):
        self.result = ""
        self.browser_fps = None
        self.device_dps = None
        self.fresh = None
        self.cpu = None
        self.rss_peak = None
        self.rss_after = None
        self.log_kb = None

    def cells(self):
        def number(value, form="%.1f"):
            return "-" if value is None else ("ended" if value != value else form % value)
        return [self.result, number(self.browser_fps, "%.0f"), number(self.device_dps, "%.0f"),
                self.fresh or "-", number(self.cpu), number(self.rss_peak),
                number(self.rss_after), number(self.log_kb)]


class Target:
    """A fresh gateway of one build, a device sending a tone, and the
    helpers that attacks measure with."""

    def __init__(self, binary, name, attack):
        self.binary = binary
        self.name = name
        self.attack = attack
        self.figures = Figures()

    def __enter__(self):
        row = dict(self.attack.row)
        self.call_id = row.pop("call_id", None)
        # The row the gateway finds under the id it is given (a call id
        # beyond 31 bits reads the row of its signed form).
        row_id = 42 if self.call_id is None else (
            self.call_id - (1 << 32) if self.call_id >= 1 << 31 else self.call_id)
        self.setup = CallSetup("atk_" + self.name, log=self.attack.log, secret=SECRET,
                               call_id=row_id, extra_env=self.attack.env, binary=self.binary)
        self.setup.entered(lambda: self._start_call(row))
        return self

    def _start_call(self, row):
        for column, value in row.items():
            table_name = "DeviceStatus" if column == "IpAddress" else "IpCall"
            value = str(value).format(ws_port=self.setup.ws_port,
                                      audio_port=self.setup.audio_port)
            self.setup.db.sql("UPDATE %s SET %s = '%s';" % (table_name, column, value))
        self.device = tone_device(self.setup)
        self.network = self.attack.network(self.setup) if self.attack.network else None
        self.start_gateway(wait_ready=not self.attack.row)

    def __exit__(self, *exc):
        return self.setup.__exit__(*exc)

    def start_gateway(self, wait_ready=True):
        """A gateway process of this build for the call (again, after one
        has ended: the same call id, row and port)."""
        setup = self.setup
        writes = len(setup.db.status_writes())
        if setup.gateway.process is not None:
            setup.gateway.stop()
            setup.gateway = Gateway(self.binary, setup.namespaces, setup.db, setup.cert,
                                    setup.key, setup.workdir, log=self.attack.log,
                                    extra_env=setup.extra_env)
        setup.gateway.start(call_id=self.call_id, descriptor_limit=SERVICE_DESCRIPTORS)
        if wait_ready:
            setup.db.wait_for_write("ready", 5, after=writes)
        self.pid = setup.gateway.process.pid

    @property
    def gateway(self):
        return self.setup.gateway

    @property
    def db(self):
        return self.setup.db

    def token_url(self, expires=None):
        """The websocket URL with a valid token, minted now."""
        setup = self.setup
        return setup.ws_url + "?" + call_token.query(SECRET, setup.call_id, expires)

    def attacker_url(self, query=""):
        return "wss://%s:%d/%s" % (ATTACKER_HOST, self.setup.ws_port, query)

    def statuses(self):
        return [status for status, _ in self.db.status_writes()]

    def exit_status(self):
        return self.gateway.process.poll()

    def log_bytes(self):
        return len(self.gateway.log().encode())

    def outcome(self):
        """The rows written so far and the exit status, if it has ended."""
        exited = self.exit_status()
        return "rows %s%s" % ("/".join(self.statuses()),
                              "" if exited is None else "; exit %d" % exited)

    def longest_status_gap(self, since):
        """The longest time (s) without a status write from the last write
        before `since` up to now: the refresh's rhythm is 5 s."""
        stamps = [stamp for _, stamp in self.db.status_writes()]
        before = [stamp for stamp in stamps if stamp < since]
        points = before[-1:] + [stamp for stamp in stamps if stamp >= since] + [time.time()]
        return max(later - earlier for earlier, later in zip(points, points[1:]))

    def wait_end(self, started, timeout=END_WAIT_S):
        """Seconds from `started` (time.time()) to the gateway's end, or
        None when it still runs after `timeout`."""
        try:
            self.gateway.process.wait(max(0.0, started + timeout - time.time()))
        except subprocess.TimeoutExpired:
            return None
        return time.time() - started

    async def call(self, url=None, timeout=20):
        """A caller (the browser, or an attacker with a token) brought to
        ICE connected; returns it."""
        caller = AiortcCaller(url or self.token_url())
        await caller.connect(timeout=timeout)
        await caller.offer()
        await caller.wait_ice_connected(timeout)
        return caller

    async def browser_call(self):
        """The call's browser: connected, and the row says 'running'."""
        writes = len(self.db.status_writes())
        caller = await self.call()
        await asyncio.to_thread(self.db.wait_for_write, "running", 5, writes)
        return caller

    async def fresh_websocket(self):
        """During a call: whether a websocket with a fresh token is answered
        (opened, or refused with a reason), and in how long."""
        started = time.monotonic()
        try:
            async with websockets.connect(self.token_url(), ssl=client_context(),
                                          open_timeout=FRESH_OPEN_S) as ws:
                answered = time.monotonic() - started
                with contextlib.suppress(asyncio.TimeoutError, websockets.ConnectionClosed):
                    await asyncio.wait_for(ws.recv(), 0.2)  # a refusal closes at once
                answer = "open" if ws.close_code is None else refusal_of(ws)
        except (OSError, asyncio.TimeoutError, websockets.InvalidHandshake) as error:
            answered = time.monotonic() - started
            answer = "not open (%s)" % refusal_of(None, error)
        self.figures.fresh = "%s in %.2f s" % (answer, answered)

    async def fresh_browser(self, timeout=FRESH_BROWSER_TIMEOUT_S):
        """A browser with a token minted now, started during the attack:
        records whether and how fast it reached 'running'; returns the
        caller, or None."""
        writes = len(self.db.status_writes())
        started = time.time()
        caller = AiortcCaller(self.token_url())
        try:
            await caller.connect(timeout=timeout)
            await caller.offer()
            running = await asyncio.to_thread(self.db.wait_for_write, "running", timeout, writes)
            self.figures.fresh = "yes, %.2f s" % (running - started)
            return caller
        except (AssertionError, OSError, asyncio.TimeoutError, websockets.InvalidHandshake,
                websockets.ConnectionClosed) as error:
            self.figures.fresh = "no: " + refusal_of(caller.ws, error)
            await caller.close()
            return None

    def flood_ended(self):
        """The CPU and peak RSS columns cover the attack up to now."""
        self.figures.cpu, self.figures.rss_peak = self.usage.cpu_and_peak()

    async def after_flood(self):
        """Once a flood has ended (flood_ended): RSS AFTER_FLOOD_S later,
        the browser's call, if any, still up."""
        await asyncio.sleep(AFTER_FLOOD_S)
        self.figures.rss_after = rss_kib(self.pid) / 1024.0 if self.exit_status() is None \
            else float("nan")

    async def listen(self, caller, seconds):
        """The browser's audio frames and the device's datagrams a second
        over the next `seconds`."""
        window = CallWindow(self, caller)
        await asyncio.sleep(seconds)
        window.stop()


class CallWindow:
    """From its start to stop(): the browser's audio frames and the
    device's datagrams a second (into the figures), and the longest gap in
    each. Started and stopped inside the caller's event loop."""

    def __init__(self, target, caller):
        self.target, self.caller = target, caller
        self.started = time.time()
        self.frames = caller.remote_audio_frames
        self.browser_gap = 0.0
        self._watch = asyncio.ensure_future(self._watch_frames())

    async def _watch_frames(self):
        count, changed = self.caller.remote_audio_frames, time.monotonic()
        while True:
            await asyncio.sleep(0.005)
            now = time.monotonic()
            if self.caller.remote_audio_frames != count:
                count, changed = self.caller.remote_audio_frames, now
            self.browser_gap = max(self.browser_gap, now - changed)

    def stop(self):
        """(longest browser gap s, longest device gap s); the rates go into
        the target's figures."""
        self._watch.cancel()
        ended = time.time()
        stamps = [stamp for stamp, _ in
                  self.target.device.datagrams_between(self.started, ended)]
        points = [self.started] + stamps + [ended]
        device_gap = max(later - earlier for earlier, later in zip(points, points[1:]))
        seconds = ended - self.started
        figures = self.target.figures
        figures.browser_fps = (self.caller.remote_audio_frames - self.frames) / seconds
        figures.device_dps = len(stamps) / seconds
        return self.browser_gap, device_gap


def refusal_of(ws, error=None):
    """How a websocket (or its attempt) ended, in words."""
    if ws is not None and ws.close_code is not None:
        return "closed %d %s" % (ws.close_code, ws.close_reason or "")
    if isinstance(error, websockets.InvalidStatusCode):
        return "HTTP %d" % error.status_code
    if isinstance(error, websockets.InvalidMessage):
        return "dropped at the handshake"
    if error is None:
        return "open"
    return type(error).__name__


async def websocket_try(url, texts=(), wait=1.0, source=None):
    """Opens a websocket (from `source`), sends `texts`, and says in words
    how it went: how it was refused, or how many messages came back."""
    received = []
    try:
        async with websockets.connect(url, ssl=client_context(), open_timeout=5, max_size=None,
                                      local_addr=(source, 0) if source else None) as ws:
            with contextlib.suppress(websockets.ConnectionClosed, asyncio.TimeoutError):
                for text in texts:
                    await ws.send(text)
                deadline = time.monotonic() + wait
                while time.monotonic() < deadline:
                    received.append(await asyncio.wait_for(ws.recv(),
                                                           deadline - time.monotonic()))
            # What the gateway did, before this side closes it.
            closed_by_gateway = ws.close_code is not None and ws.close_code != 1000
            if closed_by_gateway and not received:
                return "refused: " + refusal_of(ws)
    except (OSError, asyncio.TimeoutError, websockets.InvalidHandshake) as error:
        return "refused: " + refusal_of(None, error)
    return "%d messages back" % len(received)


class UsageSampler:
    """CPU share of one core and RSS of a process while it runs, sampled
    every 20 ms: some attacks end a call within a fraction of a second."""

    def __init__(self, pid):
        self.pid = pid
        self.samples = []  # (monotonic time, CPU seconds, RSS KiB)
        self.done = threading.Event()
        self._take()
        self.thread = threading.Thread(target=self._sample, daemon=True)
        self.thread.start()

    def _take(self):
        try:
            self.samples.append((time.monotonic(), cpu_seconds(self.pid), rss_kib(self.pid)))
            return True
        except (FileNotFoundError, ProcessLookupError):
            return False  # it has ended

    def _sample(self):
        while not self.done.wait(0.02) and self._take():
            pass

    def live(self):
        return [sample for sample in self.samples if sample[2] > 0]  # a zombie has no RSS

    def cpu_and_peak(self):
        """(CPU %, peak RSS MiB) so far; NaN when it ended too soon."""
        live = self.live()
        if len(live) < 2:
            return float("nan"), float("nan")
        (t0, cpu0, _), (t1, cpu1, _) = live[0], live[-1]
        return 100.0 * (cpu1 - cpu0) / (t1 - t0), max(rss for _, _, rss in live) / 1024.0

    def stop(self):
        self.done.set()
        self.thread.join(2)
        self._take()


def measure(attack, binary, name):
    """Runs `attack` against a fresh gateway of `binary`; its Figures."""
    with Target(binary, name, attack) as target:
        figures = target.figures
        log_before = target.log_bytes()
        target.usage = UsageSampler(target.pid)
        try:
            figures.result = attack.run(target)
        except Exception as error:  # a figure, not a test: say what happened
            figures.result = "failed: %s: %s" % (type(error).__name__, error)
        target.usage.stop()
        if figures.cpu is None:
            target.flood_ended()
        figures.log_kb = (target.log_bytes() - log_before) / 1000.0
        return figures
