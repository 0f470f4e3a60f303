#!/usr/bin/python3
"""What attacks from another client on the LAN do to a call, for two
builds of peergate side by side (before and after a change): the result,
and the gateway's CPU and memory while it lasts.

  sudo -E env PYTHONPATH=tests/harness /usr/bin/python3 bench/attack_figures.py \\
      --before OLD/peergate [--after NEW/peergate] [--idle 1000] [--seconds 5]

Needs a test database (see bench/README.md); `--after` defaults to
PEERGATE_BINARY. Every attack runs against a fresh gateway with a
signalling secret configured (a build that does not know the setting
ignores it) in namespaces of its own: the browser is an aiortc caller with a
valid call token, the device a simulator sending a tone, the attacker a
client in the browser's namespace that has no token. The gateway gets the
descriptor limits systemd gives a service by default (1,024 soft).
"""

import argparse
import asyncio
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
import call_token
from callsetup import CallSetup
from device import DeviceSimulator, percentile, rate_and_deviation, read_frames
from gateway import Gateway
from procstat import cpu_seconds, print_load, rss_kib, table
import signalling

SECRET = b"attack figures secret of the call-control side"
DEVICE_STREAM = os.path.join(os.environ.get("PEERGATE_TESTDATA_DIR", "tests/data"),
                             "celt081", "streams", "sine1k_m6.a.bit")
OFFER_SDP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "gateway",
                         "offer.sdp")
FORGED = "error call 42 (peergate.cc:133): UpdateCallInfo failed"
# What systemd gives a service unless its unit says otherwise: a soft
# limit of 1,024 under a hard one of 524,288 (here: as high as ours goes).
SERVICE_DESCRIPTORS = (1024, min(524288, resource.getrlimit(resource.RLIMIT_NOFILE)[1]))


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

    def __init__(self, binary, name, log="warning"):
        self.binary = binary
        self.name = name
        self.log = log

    def __enter__(self):
        self.setup = CallSetup("atk_" + self.name, log=self.log, secret=SECRET).__enter__()
        setup = self.setup
        setup.gateway = Gateway(self.binary, setup.namespaces, setup.db, setup.cert, setup.key,
                                setup.workdir, log=self.log, extra_env=setup.extra_env)
        self.device = DeviceSimulator(setup.namespaces, setup.audio_port)
        self.device.send_frames(read_frames(DEVICE_STREAM))
        setup.adopt(self.device)
        setup.gateway.start(descriptor_limit=SERVICE_DESCRIPTORS)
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

    async def browser_call(self):
        """An aiortc caller with a valid token, brought to ICE connected;
        returns (caller, seconds from connect() to the open websocket)."""
        caller = AiortcCaller(self.setup.token_url())
        started = time.time()
        await caller.connect(timeout=20)
        opened = caller.times["connected_ws"] - started
        await caller.offer()
        await caller.wait_ice_connected(20)
        return caller, opened

    def audio(self, seconds):
        """Datagrams a second at the device and their p99 send deviation (ms)."""
        start = time.time()
        time.sleep(seconds)
        stamps = [stamp for stamp, _ in self.device.datagrams_between(start, time.time())]
        rate, deviations = rate_and_deviation(stamps)
        return rate, 1000 * percentile([abs(d) for d in deviations], 0.99)

    def log_bytes(self):
        return len(self.setup.gateway.log().encode())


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
    return asyncio.run(asyncio.wait_for(coroutine, 120))


# Each attack: (name, function(target) -> result text). CPU and RSS are
# measured around the function.

def attacker_first(target):
    async def scenario():
        got = await attacker_session(target.attacker_url(), static_offer(), wait=2)
        try:
            caller, _ = await target.browser_call()
            await caller.close()
            browser = "browser's call connected"
        except AssertionError:
            browser = "browser's call did not connect"
        return "attacker: %s; %s" % (got, browser)
    return run(scenario())


def during_call(text_of):
    def attack(target):
        async def scenario():
            caller, _ = await target.browser_call()
            await asyncio.to_thread(target.setup.db.wait_for_write, "running", 5)
            frames, started = caller.remote_audio_frames, time.monotonic()
            got = await attacker_session(target.attacker_url(), text_of(caller), wait=1)
            await asyncio.sleep(2)
            heard = (caller.remote_audio_frames - frames) / (time.monotonic() - started)
            statuses = target.statuses()
            exited = target.exit_status()
            await caller.close()
            return "attacker: %s; rows %s; browser got %.0f audio frames/s after it%s" % (
                got, "/".join(statuses), heard,
                "" if exited is None else "; exit %d" % exited)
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
                browser = "browser connected in %.2f s" % opened
                await caller.close()
            except (AssertionError, OSError, asyncio.TimeoutError) as error:
                browser = "browser did not connect (%s)" % type(error).__name__
            for ws in held:
                await ws.close()
            return "attacker holds %d websockets; gateway %d descriptors; %s" % (
                len(held), descriptors, browser)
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


def held_idle_connections(count, seconds):
    def attack(target):
        setup = target.setup
        with IdleConnections(setup.namespaces, (setup.namespaces.gateway_ip, setup.ws_port),
                             count) as idle:
            async def scenario():
                caller, opened = await target.browser_call()
                await asyncio.to_thread(setup.db.wait_for_write, "running", 5)
                rate, p99 = await asyncio.to_thread(target.audio, seconds)
                await caller.close()
                return opened, rate, p99
            opened, rate, p99 = run(scenario())
            return ("%d held (%d opened in all); browser's websocket open in %.3f s; "
                    "device got %.1f datagrams/s, p99 send deviation %.2f ms"
                    % (count, idle.opened, opened, rate, p99))
    return attack


def no_attack(seconds):
    def attack(target):
        async def scenario():
            caller, opened = await target.browser_call()
            await asyncio.to_thread(target.setup.db.wait_for_write, "running", 5)
            rate, p99 = await asyncio.to_thread(target.audio, seconds)
            await caller.close()
            return opened, rate, p99
        opened, rate, p99 = run(scenario())
        return ("browser's websocket open in %.3f s; device got %.1f datagrams/s, "
                "p99 send deviation %.2f ms" % (opened, rate, p99))
    return attack


def log_flood(messages, size):
    def attack(target):
        before = target.log_bytes()

        async def scenario():
            # A connection with a valid token: a broken or hostile page.
            async with websockets.connect(target.setup.token_url(), ssl=client_context(),
                                          max_size=None) as ws:
                for number in range(messages):
                    await ws.send(("flood %d " % number).ljust(size, "x"))
                await ws.send("done")
            await asyncio.sleep(1)
        run(scenario())
        return "%d messages of %d bytes added %.1f kB of log" % (
            messages, size, (target.log_bytes() - before) / 1000)
    return attack


def forged_line(target):
    async def scenario():
        async with websockets.connect(target.setup.token_url(), ssl=client_context()) as ws:
            await ws.send("x\n%s\n\x1b[31mred" % FORGED)
        await asyncio.sleep(0.5)
    run(scenario())
    log = target.setup.gateway.log()
    forged = any(line.startswith(FORGED) for line in log.splitlines())
    return "forged line in the log: %s; ESC in the log: %s" % (
        "yes" if forged else "no", "yes" if "\x1b" in log else "no")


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
    return "; ".join(results)


def stop_signal(number):
    def attack(target):
        os.kill(target.pid, number)
        try:
            status = target.setup.gateway.process.wait(10)
        except subprocess.TimeoutExpired:
            return "still running after 10 s"
        return "exit status %d" % (status if status >= 0 else 128 - status)
    return attack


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
        ("attacker connects and offers before the browser", attacker_first),
        ("attacker's offer during the call", during_call(second_offer)),
        ("attacker's offer without a fingerprint during the call",
         during_call(offer_without_fingerprint)),
        ("attacker opens %d websockets that send nothing" % options.websockets,
         idle_websockets(options.websockets)),
        ("no attack: the browser's call alone", no_attack(options.seconds)),
        ("attacker holds %d idle connections, reopening each one closed" % options.idle,
         held_idle_connections(options.idle, options.seconds)),
        ("10,000 small messages that are not JSON", log_flood(10000, 20)),
        ("200 messages of 60 kB that are not JSON", log_flood(200, 60000)),
        ("a message with line feeds, a forged line and ESC", forged_line),
        ("TLS 1.2 with RSA key exchange (openssl s_client)", rsa_key_exchange),
        ("SIGTERM", stop_signal(signal.SIGTERM)),
        ("SIGHUP", stop_signal(signal.SIGHUP)),
    ]
    rows = []
    for number, (name, attack) in enumerate(attacks):
        if options.only not in name:
            continue
        for build, binary in (("before", options.before), ("after", options.after)):
            with Target(binary, "%d_%s" % (number, build)) as target:
                usage = target.usage()
                try:
                    result = attack(target)
                except Exception as error:  # a figure, not a test: say what happened
                    result = "failed: %s: %s" % (type(error).__name__, error)
                cpu, rss = ["%.1f" % value if value == value else "ended"  # NaN: too short
                            for value in usage.stop()]
                rows.append([name if build == "before" else "", build, result, cpu, rss])
            print("%s (%s): %s; CPU %s %%, RSS %s MiB" % (name, build, result, cpu, rss),
                  flush=True)
    table("attacks on a call, before and after (CPU: % of one core while the attack lasts "
          "and the gateway runs, the call's own set-up included; RSS: its peak)", rows,
          ["attack", "build", "result", "CPU %", "RSS MiB"])
    print_load()


if __name__ == "__main__":
    main()
