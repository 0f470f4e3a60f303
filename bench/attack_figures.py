#!/usr/bin/python3
"""What attacks on a call do, for two builds of peergate side by side
(before and after a change): the result, what the call's browser and device
still got while it lasted, whether a browser with a fresh token gets in,
and the gateway's CPU, memory and log.

  sudo -E env PYTHONPATH=tests/harness /usr/bin/python3 bench/attack_figures.py \\
      --before OLD/peergate [--after NEW/peergate] [--idle 1000] [--seconds 5] [--only TEXT]

Needs a test database (see bench/README.md); `--after` defaults to
PEERGATE_BINARY. Every attack runs against a fresh gateway with a
signalling secret configured (a build that does not know the setting
ignores it) in namespaces of its own: the browser is an aiortc caller with a
valid call token, the device a simulator sending a tone, the attacker a
client in the browser's namespace (without a token, unless the attack is
the browser's own session turned hostile). The gateway gets the descriptor
limits systemd gives a service by default (1,024 soft).

Each attack is one entry of the table in main(): its name, the function
that runs it against a Target and returns its Figures, and the call row it
starts from when that is part of the attack.
"""

import argparse
import asyncio
import collections
import os
import resource
import signal
import socket
import ssl
import subprocess
import threading
import time

import websockets

from aiortc_peer import AiortcCaller, remove_fingerprints
from callsetup import CallSetup
from device import DeviceSimulator, percentile, rate_and_deviation, read_frames
from gateway import Gateway
import offer_variants
from procstat import cpu_seconds, print_load, rss_kib, table
import signalling
from stun_flood import StunFlood, gateway_udp_candidate

SECRET = b"attack figures secret of the call-control side"
DEVICE_STREAM = os.path.join(os.environ.get("PEERGATE_TESTDATA_DIR", "tests/data"),
                             "celt081", "streams", "sine1k_m6.a.bit")
OFFER_SDP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "gateway",
                         "offer.sdp")
FORGED = "error call 42 (peergate.cc:133): UpdateCallInfo failed"
# What systemd gives a service unless its unit says otherwise: a soft
# limit of 1,024 under a hard one of 524,288 (here: as high as ours goes).
SERVICE_DESCRIPTORS = (1024, min(524288, resource.getrlimit(resource.RLIMIT_NOFILE)[1]))
# How long the figures wait for a gateway to end before they give up on it.
END_WAIT_S = 30.0
# How long a fresh browser's websocket may take to open.
FRESH_OPEN_S = 5.0

# An attack: its name in the table, run(target) -> Figures, and the changes
# to the call row it starts from ({column: value}; "call_id": the command
# line's call id instead of the row's), None for the usual row.
Attack = collections.namedtuple("Attack", "name run row", defaults=(None,))


class Figures:
    """What one attack did: `result` in words; the browser's audio frames
    and the device's datagrams a second while it lasted, and how a browser
    with a fresh token fared meanwhile, where they apply. The run adds the
    gateway's CPU, peak RSS and log bytes."""

    def __init__(self, result, browser=None, device=None, fresh=None):
        self.result, self.browser, self.device, self.fresh = result, browser, device, fresh


def client_context():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    return context


def static_offer():
    with open(OFFER_SDP) as source:
        return signalling.offer_message(source.read().replace("\n", "\r\n"))


class Target:
    """One fresh gateway of one build, a device sending a tone, and the
    measurements around an attack."""

    def __init__(self, binary, name, log="warning", row=None):
        self.binary = binary
        self.name = name
        self.log = log
        self.row = dict(row or {})

    def __enter__(self):
        call_id = self.row.pop("call_id", None)
        # The row the gateway finds under the id it is given (a call id
        # beyond 31 bits reads the row of its signed form).
        row_id = 42 if call_id is None else (call_id - (1 << 32) if call_id >= 1 << 31
                                             else call_id)
        self.setup = CallSetup("atk_" + self.name, log=self.log, secret=SECRET,
                               call_id=row_id).__enter__()
        setup = self.setup
        for column, value in self.row.items():
            table_name = "DeviceStatus" if column == "IpAddress" else "IpCall"
            setup.db.sql("UPDATE %s SET %s = '%s';" % (table_name, column, value))
        setup.gateway = Gateway(self.binary, setup.namespaces, setup.db, setup.cert, setup.key,
                                setup.workdir, log=self.log, extra_env=setup.extra_env)
        self.device = DeviceSimulator(setup.namespaces, setup.audio_port)
        self.device.send_frames(read_frames(DEVICE_STREAM))
        setup.adopt(self.device)
        setup.gateway.start(call_id=call_id, descriptor_limit=SERVICE_DESCRIPTORS)
        if not self.row and call_id is None:
            setup.db.wait_for_write("ready", 5)
        self.pid = setup.gateway.process.pid
        return self

    def __exit__(self, *exc):
        return self.setup.__exit__(*exc)

    def usage(self):
        """Samples the gateway's CPU time and RSS from now on, so that a
        gateway that the attack ends is measured up to its end."""
        return UsageSampler(self.pid)

    def exit_status(self):
        return self.setup.gateway.process.poll()

    def statuses(self):
        return [status for status, _ in self.setup.db.status_writes()]

    def attacker_url(self):
        return self.setup.ws_url

    async def browser_call(self, mangle_sdp=None):
        """An aiortc caller with a valid token, brought to ICE connected;
        returns (caller, seconds from connect() to the open websocket)."""
        caller = AiortcCaller(self.setup.token_url())
        started = time.time()
        await caller.connect(timeout=20)
        opened = caller.times["connected_ws"] - started
        await caller.offer(mangle_sdp=mangle_sdp)
        await caller.wait_ice_connected(20)
        return caller, opened

    async def running_call(self):
        """The browser's call, up and written 'running'."""
        caller, _ = await self.browser_call()
        await asyncio.to_thread(self.setup.db.wait_for_write, "running", 5)
        return caller

    async def fresh_browser(self):
        """Whether a browser with a fresh token gets its websocket open,
        and in how long: the gateway's main loop answering at all."""
        started = time.monotonic()
        try:
            async with websockets.connect(self.setup.token_url(), ssl=client_context(),
                                          open_timeout=FRESH_OPEN_S):
                return "open in %.2f s" % (time.monotonic() - started)
        except (OSError, asyncio.TimeoutError, websockets.InvalidHandshake) as error:
            return "not open (%s)" % type(error).__name__

    def audio(self, seconds):
        """Datagrams a second at the device and their p99 send deviation (ms)."""
        start = time.time()
        time.sleep(seconds)
        stamps = [stamp for stamp, _ in self.device.datagrams_between(start, time.time())]
        rate, deviations = rate_and_deviation(stamps)
        return rate, 1000 * percentile([abs(d) for d in deviations], 0.99)

    def longest_status_gap(self, since):
        """The longest time (s) without a status write from the last write
        before `since` up to now: the refresh's rhythm is 5 s."""
        stamps = [stamp for _, stamp in self.setup.db.status_writes()]
        before = [stamp for stamp in stamps if stamp < since]
        points = before[-1:] + [stamp for stamp in stamps if stamp >= since] + [time.time()]
        return max(later - earlier for earlier, later in zip(points, points[1:]))

    def wait_end(self, started, timeout=END_WAIT_S):
        """Seconds from `started` (time.time()) to the gateway's end, or
        None when it still runs after `timeout`."""
        try:
            self.setup.gateway.process.wait(max(0.0, started + timeout - time.time()))
        except subprocess.TimeoutExpired:
            return None
        return time.time() - started

    def log_bytes(self):
        return len(self.setup.gateway.log().encode())


class CallWindow:
    """From its start to stop(): the browser's audio frames and the
    device's datagrams a second, and the longest gap in each. Started and
    stopped inside the caller's event loop."""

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
        """(browser frames/s, device datagrams/s, longest browser gap s,
        longest device gap s)."""
        self._watch.cancel()
        ended = time.time()
        stamps = [stamp for stamp, _ in
                  self.target.device.datagrams_between(self.started, ended)]
        points = [self.started] + stamps + [ended]
        device_gap = max(later - earlier for earlier, later in zip(points, points[1:]))
        seconds = ended - self.started
        return ((self.caller.remote_audio_frames - self.frames) / seconds,
                len(stamps) / seconds, self.browser_gap, device_gap)


class UsageSampler:
    """CPU share of one core and peak RSS of a process while it runs,
    sampled every 20 ms: some attacks end a call within a fraction of a
    second."""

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

    def stop(self):
        """(CPU %, peak RSS MiB) over the samples."""
        self.done.set()
        self.thread.join(2)
        self._take()
        live = [sample for sample in self.samples if sample[2] > 0]  # a zombie has no RSS
        if len(live) < 2:
            return float("nan"), float("nan")
        (t0, cpu0, _), (t1, cpu1, _) = live[0], live[-1]
        return 100.0 * (cpu1 - cpu0) / (t1 - t0), max(rss for _, _, rss in live) / 1024.0


async def attacker_session(url, text, wait=1.0):
    """Opens a websocket without a token and sends `text`; returns what
    came back, or the reason it was refused."""
    try:
        async with websockets.connect(url, ssl=client_context(), open_timeout=5,
                                      max_size=None) as ws:
            await ws.send(text)
            received = []
            deadline = time.monotonic() + wait
            while time.monotonic() < deadline:
                try:
                    received.append(await asyncio.wait_for(ws.recv(),
                                                           deadline - time.monotonic()))
                except (asyncio.TimeoutError, websockets.ConnectionClosed):
                    break
            return "%d messages back" % len(received)
    except (OSError, asyncio.TimeoutError, websockets.InvalidHandshake):
        return "refused"


def run(coroutine):
    return asyncio.run(asyncio.wait_for(coroutine, 180))


def outcome(target):
    """The rows written so far and the exit status, if it has ended."""
    exited = target.exit_status()
    return "rows %s%s" % ("/".join(target.statuses()),
                          "" if exited is None else "; exit %d" % exited)


# The attacks. Each run(target) -> Figures; CPU, RSS and log bytes are
# measured around it.

def attacker_first(target):
    async def scenario():
        got = await attacker_session(target.attacker_url(), static_offer(), wait=2)
        try:
            started = time.monotonic()
            caller, _ = await target.browser_call()
            fresh = "ICE connected in %.2f s" % (time.monotonic() - started)
            await caller.close()
        except AssertionError:
            fresh = "did not connect"
        return Figures("attacker: %s" % got, fresh=fresh)
    return run(scenario())


def during_call(text_of):
    def attack(target):
        async def scenario():
            caller = await target.running_call()
            window = CallWindow(target, caller)
            got = await attacker_session(target.attacker_url(), text_of(caller), wait=1)
            fresh = await target.fresh_browser()
            await asyncio.sleep(2)
            browser, device, _, _ = window.stop()
            result = "attacker: %s; %s" % (got, outcome(target))
            await caller.close()
            return Figures(result, browser, device, fresh)
        return run(scenario())
    return attack


def second_offer(caller):
    return static_offer()


def offer_without_fingerprint(caller):
    return signalling.offer_message(remove_fingerprints(caller.pc.localDescription.sdp))


def idle_websockets(count):
    def attack(target):
        async def scenario():
            held, failed = [], 0
            for _ in range(count):
                try:
                    held.append(await websockets.connect(target.attacker_url(),
                                                         ssl=client_context(), open_timeout=5))
                    failed = 0
                except (OSError, asyncio.TimeoutError, websockets.InvalidHandshake):
                    # Refused at once, or no answer at all: a few of those
                    # in a row say how it ends.
                    failed += 1
                    if failed == 3:
                        break
            descriptors = len(os.listdir("/proc/%d/fd" % target.pid))
            try:
                caller, opened = await target.browser_call()
                fresh = "connected in %.2f s" % opened
                await caller.close()
            except (AssertionError, OSError, asyncio.TimeoutError) as error:
                fresh = "did not connect (%s)" % type(error).__name__
            for ws in held:
                await ws.close()
            return Figures("attacker holds %d websockets; gateway %d descriptors"
                           % (len(held), descriptors), fresh=fresh)
        return run(scenario())
    return attack


class IdleConnections:
    """`count` TCP connections to the websocket port that send nothing,
    each opened again as soon as the gateway closes it, from a thread."""

    def __init__(self, namespaces, address, count):
        self.address, self.count = address, count
        self.namespaces = namespaces
        self.stop = threading.Event()
        self.opened = 0
        self.thread = threading.Thread(target=self._hold, daemon=True)

    def _hold(self):
        import selectors
        with self.namespaces.entered(self.namespaces.gateway_ns):
            chooser = selectors.DefaultSelector()
            while not self.stop.is_set():
                while len(chooser.get_map()) < self.count and not self.stop.is_set():
                    try:
                        connection = socket.create_connection(self.address, timeout=2)
                    except OSError:
                        time.sleep(0.01)
                        break
                    chooser.register(connection, selectors.EVENT_READ)
                    self.opened += 1
                for key, _ in chooser.select(0.05):
                    chooser.unregister(key.fileobj)
                    key.fileobj.close()
            for key in list(chooser.get_map().values()):
                key.fileobj.close()

    def __enter__(self):
        self.thread.start()
        deadline = time.monotonic() + 20
        while self.opened < self.count and time.monotonic() < deadline:
            time.sleep(0.05)
        return self

    def __exit__(self, *exc):
        self.stop.set()
        self.thread.join(10)
        return False


def browser_call_alone(target, seconds):
    """A browser's call through `seconds` of audio: (websocket open time,
    device datagrams/s, their p99 send deviation ms, browser frames/s)."""
    async def scenario():
        caller, opened = await target.browser_call()
        await asyncio.to_thread(target.setup.db.wait_for_write, "running", 5)
        frames, started = caller.remote_audio_frames, time.monotonic()
        rate, p99 = await asyncio.to_thread(target.audio, seconds)
        browser = (caller.remote_audio_frames - frames) / (time.monotonic() - started)
        await caller.close()
        return opened, rate, p99, browser
    return run(scenario())


def held_idle_connections(count, seconds):
    def attack(target):
        setup = target.setup
        with IdleConnections(setup.namespaces, (setup.namespaces.gateway_ip, setup.ws_port),
                             count) as idle:
            opened, rate, p99, browser = browser_call_alone(target, seconds)
            return Figures("%d held (%d opened in all); p99 send deviation %.2f ms"
                           % (count, idle.opened, p99), browser, rate,
                           "open in %.3f s" % opened)
    return attack


def no_attack(seconds):
    def attack(target):
        opened, rate, p99, browser = browser_call_alone(target, seconds)
        return Figures("p99 send deviation %.2f ms" % p99, browser, rate,
                       "open in %.3f s" % opened)
    return attack


def log_flood(messages, size):
    def attack(target):
        async def scenario():
            # A connection with a valid token: a broken or hostile page.
            async with websockets.connect(target.setup.token_url(), ssl=client_context(),
                                          max_size=None) as ws:
                for number in range(messages):
                    await ws.send(("flood %d " % number).ljust(size, "x"))
                await ws.send("done")
            await asyncio.sleep(1)
        run(scenario())
        return Figures("%d messages of %d bytes" % (messages, size))
    return attack


def forged_line(target):
    async def scenario():
        async with websockets.connect(target.setup.token_url(), ssl=client_context()) as ws:
            await ws.send("x\n%s\n\x1b[31mred" % FORGED)
        await asyncio.sleep(0.5)
    run(scenario())
    log = target.setup.gateway.log()
    forged = any(line.startswith(FORGED) for line in log.splitlines())
    return Figures("forged line in the log: %s; ESC in the log: %s" % (
        "yes" if forged else "no", "yes" if "\x1b" in log else "no"))


def rsa_key_exchange(target):
    results = []
    for cipher in ("AES128-SHA", "AES256-SHA256"):
        done = subprocess.run(
            target.setup.namespaces.exec_prefix(target.setup.namespaces.gateway_ns)
            + ["openssl", "s_client", "-connect", "127.0.0.1:%d" % target.setup.ws_port,
               "-tls1_2", "-cipher", cipher + ":@SECLEVEL=0"],
            stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=10)
        taken = done.returncode == 0 and "Cipher is (NONE)" not in done.stdout
        results.append("%s %s" % (cipher, "accepted" if taken else "refused"))
    return Figures("; ".join(results))


def stop_signal(number):
    def attack(target):
        os.kill(target.pid, number)
        try:
            status = target.setup.gateway.process.wait(10)
        except subprocess.TimeoutExpired:
            return Figures("still running after 10 s")
        return Figures("exit status %d" % (status if status >= 0 else 128 - status))
    return attack


def reoffer(make_sdp):
    """The browser's own session offers again during the call, with the
    offer `make_sdp` makes of the caller's first one."""
    def attack(target):
        async def scenario():
            caller = await target.running_call()
            answers = len(caller.texts("answer"))
            window = CallWindow(target, caller)
            await caller.ws.send(signalling.offer_message(make_sdp(caller.pc.localDescription.sdp)))
            fresh = await target.fresh_browser()
            await asyncio.sleep(3)
            browser, device, _, _ = window.stop()
            result = "%d more answers; %s" % (len(caller.texts("answer")) - answers,
                                              outcome(target))
            await caller.close()
            return Figures(result, browser, device, fresh)
        return run(scenario())
    return attack


async def end_by_idle(target):
    """Sets the row's status to 'idle': how long after its due time (the
    next refresh, at most 5 s after the last write) the gateway ended."""
    writes = target.setup.db.status_writes()
    started = time.time()
    await asyncio.to_thread(target.setup.db.set_status, "idle")
    due = max(started, writes[-1][1] + 5.0) if writes else started
    ended = await asyncio.to_thread(target.wait_end, started)
    return ("'idle' row: not honoured in %.0f s" % END_WAIT_S if ended is None
            else "'idle' row honoured %.2f s after due" % (started + ended - due))


async def end_by_sigterm(target):
    started = time.time()
    os.kill(target.pid, signal.SIGTERM)
    ended = await asyncio.to_thread(target.wait_end, started)
    return ("SIGTERM: still running after %.0f s" % END_WAIT_S if ended is None
            else "SIGTERM honoured in %.2f s" % ended)


def candidate_flood(count, ending, seconds=12.0):
    """The browser's own session sends `count` candidate messages, each a
    host candidate of its own, as fast as the websocket takes them; after
    `seconds` of it, `ending` ends the call."""
    def attack(target):
        async def scenario():
            caller = await target.running_call()
            address = target.setup.namespaces.gateway_ip
            texts = [signalling.candidate_message("0", 0, line)
                     for line in offer_variants.candidate_lines(count, address)]

            async def flood():
                for text in texts:
                    await caller.ws.send(text)
            since = time.time()
            window = CallWindow(target, caller)
            sending = asyncio.ensure_future(flood())
            await asyncio.sleep(1)
            fresh = await target.fresh_browser()
            await asyncio.sleep(max(0.0, since + seconds - time.time()))
            browser, device, _, _ = window.stop()
            gap = await asyncio.to_thread(target.longest_status_gap, since)
            ended = await ending(target)
            sending.cancel()
            await caller.close()
            return Figures("longest time without a status write %.1f s; %s" % (gap, ended),
                           browser, device, fresh)
        return run(scenario())
    return attack


def big_first_offer(count):
    """The browser's first offer carries `count` more candidates (some
    60 kB for 900): how long the answer takes, and the call after it."""
    def attack(target):
        async def scenario():
            address = target.setup.namespaces.gateway_ip
            caller = AiortcCaller(target.setup.token_url())
            await caller.connect(timeout=20)
            offered = asyncio.ensure_future(caller.offer(
                mangle_sdp=lambda sdp: offer_variants.with_candidates(sdp, count, address)))
            await asyncio.sleep(0.5)
            fresh = await target.fresh_browser()
            await offered
            try:
                await caller.wait_answer(60)
                answer = "answer after %.2f s" % (caller.times["answer_received"]
                                                  - caller.times["offer_sent"])
                await caller.wait_ice_connected(20)
                await asyncio.to_thread(target.setup.db.wait_for_write, "running", 10)
            except AssertionError as error:
                answer = str(error).split(";")[0]
            window = CallWindow(target, caller)
            await asyncio.sleep(3)
            browser, device, _, _ = window.stop()
            await caller.close()
            return Figures("%s; %s" % (answer, outcome(target)), browser, device, fresh)
        return run(scenario())
    return attack


def big_reoffer(count, seconds=10.0):
    """The browser's own session offers again during the call, the same
    offer with `count` more candidates: the longest silence it causes."""
    def attack(target):
        async def scenario():
            caller = await target.running_call()
            address = target.setup.namespaces.gateway_ip
            sdp = offer_variants.with_candidates(caller.pc.localDescription.sdp, count, address)
            answers = len(caller.texts("answer"))
            since = time.time()
            window = CallWindow(target, caller)
            await caller.ws.send(signalling.offer_message(sdp))
            await asyncio.sleep(0.5)
            fresh = await target.fresh_browser()
            await asyncio.sleep(max(0.0, since + seconds - time.time()))
            browser, device, browser_gap, device_gap = window.stop()
            gap = await asyncio.to_thread(target.longest_status_gap, since)
            result = ("%d more answers; longest audio gap %.2f s at the browser, %.2f s at "
                      "the device; longest time without a status write %.1f s; %s"
                      % (len(caller.texts("answer")) - answers, browser_gap, device_gap, gap,
                         outcome(target)))
            await caller.close()
            return Figures(result, browser, device, fresh)
        return run(scenario())
    return attack


def stun_from_many_ports(ports, rate):
    """Valid checks (the gateway's user fragment and ICE password, which an
    attacker may have read from a log) from `ports` source ports at `rate`
    a second, during the call."""
    def attack(target):
        async def scenario():
            caller = await target.running_call()
            gateway_ufrag, gateway_password = offer_variants.ice_credentials(
                signalling.check_answer(caller.texts("answer")[0])["sdp"])
            browser_ufrag, _ = offer_variants.ice_credentials(caller.pc.localDescription.sdp)
            destination = gateway_udp_candidate(caller.texts("candidate"))
            namespaces = target.setup.namespaces
            window = CallWindow(target, caller)
            with StunFlood(namespaces, namespaces.gateway_ns, destination,
                           "%s:%s" % (gateway_ufrag, browser_ufrag), gateway_password,
                           ports, rate) as flood:
                await asyncio.sleep(ports / rate / 2)
                fresh = await target.fresh_browser()
                await asyncio.to_thread(flood.wait)
            browser, device, _, device_gap = window.stop()
            await asyncio.sleep(2)
            heard = caller.remote_audio_frames
            await asyncio.sleep(1)
            result = ("%d checks sent; longest device gap %.2f s; browser %s 2 s after; %s"
                      % (flood.sent, device_gap,
                         "hears the call" if caller.remote_audio_frames > heard
                         else "hears nothing", outcome(target)))
            await caller.close()
            return Figures(result, browser, device, fresh)
        return run(scenario())
    return attack


def listening_ports(pid):
    """The TCP ports the process listens on."""
    inodes = set()
    for descriptor in os.listdir("/proc/%d/fd" % pid):
        try:
            link = os.readlink("/proc/%d/fd/%s" % (pid, descriptor))
        except OSError:
            continue
        if link.startswith("socket:["):
            inodes.add(link[len("socket:["):-1])
    ports = set()
    for table_name in ("tcp", "tcp6"):
        with open("/proc/%d/net/%s" % (pid, table_name)) as listing:
            for line in listing.readlines()[1:]:
                fields = line.split()
                if fields[3] == "0A" and fields[9] in inodes:
                    ports.add(int(fields[1].rsplit(":", 1)[1], 16))
    return sorted(ports)


def bad_row(target):
    """The gateway started on a call row with a bad value: whether it
    refuses to start, and what it does if it runs (the device's datagrams
    come from a browser's call on the row's own websocket port)."""
    gateway = target.setup.gateway
    deadline = time.monotonic() + 5
    while gateway.running() and not target.statuses() and time.monotonic() < deadline:
        time.sleep(0.05)
    time.sleep(0.5)
    if not gateway.running():
        lines = gateway.log().strip().splitlines()
        return Figures("exit %d; rows %s; stderr: %s" % (
            gateway.process.returncode, "/".join(target.statuses()) or "none",
            lines[-1] if lines else "nothing"))
    ports = listening_ports(target.pid)
    device = None
    if target.setup.ws_port in ports:
        async def scenario():
            caller = await target.running_call()
            window = CallWindow(target, caller)
            await asyncio.sleep(2)
            await caller.close()
            return window.stop()[1]
        try:
            device = run(scenario())
        except Exception:  # a figure, not a test: no call is what it shows
            device = 0.0
    return Figures("runs; rows %s; listens on %s" % (
        "/".join(target.statuses()) or "none",
        ", ".join(map(str, ports)) or "no port"), device=device)


def cell(value, form="%.1f"):
    if value is None:
        return "-"
    if isinstance(value, str):
        return value
    return form % value if value == value else "ended"  # NaN: too short to tell


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--before", required=True, help="peergate of the build before")
    parser.add_argument("--after", default=os.environ.get("PEERGATE_BINARY"))
    parser.add_argument("--idle", type=int, default=1000, help="idle connections held")
    parser.add_argument("--websockets", type=int, default=1100,
                        help="websockets opened (more than a service's 1,024 descriptors)")
    parser.add_argument("--seconds", type=float, default=5.0, help="audio window")
    parser.add_argument("--only", default="", help="run the attacks whose name holds this")
    options = parser.parse_args()

    attacks = [
        Attack("attacker connects and offers before the browser", attacker_first),
        Attack("attacker's offer during the call", during_call(second_offer)),
        Attack("attacker's offer without a fingerprint during the call",
               during_call(offer_without_fingerprint)),
        Attack("attacker opens %d websockets that send nothing" % options.websockets,
               idle_websockets(options.websockets)),
        Attack("no attack: the browser's call alone", no_attack(options.seconds)),
        Attack("attacker holds %d idle connections, reopening each one closed" % options.idle,
               held_idle_connections(options.idle, options.seconds)),
        Attack("10,000 small messages that are not JSON", log_flood(10000, 20)),
        Attack("200 messages of 60 kB that are not JSON", log_flood(200, 60000)),
        Attack("a message with line feeds, a forged line and ESC", forged_line),
        Attack("TLS 1.2 with RSA key exchange (openssl s_client)", rsa_key_exchange),
        Attack("SIGTERM", stop_signal(signal.SIGTERM)),
        Attack("SIGHUP", stop_signal(signal.SIGHUP)),
        Attack("browser's re-offer: ICE restart (new credentials)",
               reoffer(offer_variants.restart_ice)),
        Attack("browser's re-offer: the audio m-line turned into video",
               reoffer(offer_variants.audio_as_video)),
        Attack("browser's re-offer: a data channel only",
               reoffer(offer_variants.data_channel_only)),
        Attack("browser's re-offer whose answer fails (no fingerprint)",
               reoffer(remove_fingerprints)),
        Attack("browser's re-offer: the same offer again", reoffer(lambda sdp: sdp)),
        Attack("browser sends 10,000 candidate messages, then the row goes 'idle'",
               candidate_flood(10000, end_by_idle)),
        Attack("browser sends 10,000 candidate messages, then SIGTERM",
               candidate_flood(10000, end_by_sigterm)),
        Attack("browser's first offer: 60 kB with 900 a=candidate lines", big_first_offer(900)),
        Attack("browser's re-offer: 60 kB with 900 a=candidate lines", big_reoffer(900)),
        Attack("valid STUN checks from 30,000 source ports at 3,000/s",
               stun_from_many_ports(30000, 3000)),
        Attack("row: wsPort 0", bad_row, {"wsPort": "0"}),
        Attack("row: wsPort 65536", bad_row, {"wsPort": "65536"}),
        Attack("row: wsPort -5", bad_row, {"wsPort": "-5"}),
        Attack("row: wsPort -1", bad_row, {"wsPort": "-1"}),
        Attack("row: audioPort 70000", bad_row, {"audioPort": "70000"}),
        Attack("row: audioPort 0", bad_row, {"audioPort": "0"}),
        Attack("row: IpAddress 224.0.0.1 (multicast)", bad_row, {"IpAddress": "224.0.0.1"}),
        Attack("row: IpAddress 0.0.0.0", bad_row, {"IpAddress": "0.0.0.0"}),
        Attack("row: IpAddress 255.255.255.255", bad_row, {"IpAddress": "255.255.255.255"}),
        Attack("call id 4294967254 (row -42 as %d)", bad_row, {"call_id": 4294967254}),
    ]
    rows = []
    for number, attack in enumerate(attacks):
        if options.only not in attack.name:
            continue
        for build, binary in (("before", options.before), ("after", options.after)):
            with Target(binary, "%d_%s" % (number, build), row=attack.row) as target:
                usage = target.usage()
                log_before = target.log_bytes()
                try:
                    figures = attack.run(target)
                except Exception as error:  # a figure, not a test: say what happened
                    figures = Figures("failed: %s: %s" % (type(error).__name__, error))
                cpu, rss = usage.stop()
                log_kb = (target.log_bytes() - log_before) / 1000.0
                row = [attack.name if build == "before" else "", build, figures.result,
                       cell(figures.browser), cell(figures.device), cell(figures.fresh),
                       cell(cpu), cell(rss), cell(log_kb)]
                rows.append(row)
            print("%s (%s): %s; browser %s audio frames/s, device %s datagrams/s, fresh "
                  "browser %s; CPU %s %%, RSS %s MiB, log %s kB" % tuple([attack.name] + row[1:]),
                  flush=True)
    table("attacks on a call, before and after (browser: audio frames/s the call's browser "
          "got while the attack lasted, 50 when whole; device: datagrams/s the device got, 100 "
          "when whole; fresh browser: a browser with a fresh token meanwhile; CPU: % of one "
          "core while the attack lasts and the gateway runs, the call's own set-up included; "
          "RSS: its peak; log: bytes the attack added)", rows,
          ["attack", "build", "result", "browser /s", "device /s", "fresh browser", "CPU %",
           "RSS MiB", "log kB"])
    print_load()


if __name__ == "__main__":
    main()
