#!/usr/bin/python3
"""Crowds of connections to a websocket port, each kind run as a process of
its own (so that its load does not slow the browser measured beside it),
from loopback source addresses of the caller's namespace:

  connection_crowd.py idle-tcp HOST PORT COUNT [SOURCES]
      COUNT TCP connections that send nothing, each opened again as soon as
      the server closes it;
  connection_crowd.py trickle HOST PORT COUNT [SOURCES]
      the same, but each sends one byte a second, as a slow client (or one
      that keeps a server waiting for the rest of what it began) does;
  connection_crowd.py http-keepalive HOST PORT COUNT [SOURCES] [PERIOD]
      COUNT TLS connections that ask for GET / every PERIOD s (3) and keep
      the connection for the next, each opened again once the server closes
      it (after a second, when it was refused).

  connection_crowd.py tls-handshakes HOST PORT THREADS [SOURCES]
      THREADS loops of a full TLS handshake on a new connection, closed at
      once, one after another, whatever the server does with them (a refused
      one is tried again at once), as `openssl s_time -new` does but without
      giving up at the first refusal.

SOURCES (1) is how many source addresses the connections spread over:
127.0.0.1, 127.0.0.2 and on. On SIGTERM the process prints a JSON summary:
connections opened, closed by the server, attempts that failed, requests
answered or handshakes completed, the most it held at once, and (idle-tcp,
trickle) how long the server kept the ones it closed, the median and the
longest.

As a module: Crowd(...) runs one such process in the calling thread's
network namespace for a `with` block.
"""

import asyncio
import json
import os
import re
import resource
import selectors
import signal
import socket
import ssl
import subprocess
import sys
import threading
import time


def source(number):
    return "127.0.%d.%d" % ((number + 1) // 256, (number + 1) % 256)


class Tally:
    def __init__(self):
        self.opened = self.closed = self.failed = self.answered = self.held = self.most = 0
        self.kept_s = []

    def open(self):
        self.opened += 1
        self.held += 1
        self.most = max(self.most, self.held)

    def close(self):
        self.closed += 1
        self.held -= 1

    def summary(self):
        kept = sorted(self.kept_s)
        return {"opened": self.opened, "closed_by_server": self.closed, "failed": self.failed,
                "answered": self.answered, "most_held": self.most,
                "median_kept_s": kept[len(kept) // 2] if kept else None,
                "longest_kept_s": kept[-1] if kept else None}


def idle_tcp(host, port, count, sources, tally, stopping, trickle=False):
    chooser = selectors.DefaultSelector()
    opened_at = {}
    number = 0
    next_byte = time.monotonic() + 1
    while not stopping():
        while len(chooser.get_map()) < count and not stopping():
            try:
                connection = socket.create_connection(
                    (host, port), timeout=2, source_address=(source(number % sources), 0))
            except OSError:
                tally.failed += 1
                time.sleep(0.01)
                break
            number += 1
            connection.setblocking(False)
            chooser.register(connection, selectors.EVENT_READ)
            opened_at[connection] = time.monotonic()
            tally.open()
        for key, _ in chooser.select(0.05):
            try:
                if key.fileobj.recv(4096):
                    continue  # the server answered something; the connection stays
            except BlockingIOError:
                continue
            except OSError:
                pass
            chooser.unregister(key.fileobj)
            tally.kept_s.append(time.monotonic() - opened_at.pop(key.fileobj))
            key.fileobj.close()
            tally.close()
        if trickle and time.monotonic() >= next_byte:
            next_byte += 1
            for connection in list(opened_at):
                try:
                    connection.send(b"\x03")
                except OSError:
                    pass  # closed: the select above takes it


async def http_keepalive(host, port, count, sources, period, tally, stopping):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    handshakes = asyncio.Semaphore(64)
    request = b"GET / HTTP/1.1\r\nHost: gateway\r\nConnection: keep-alive\r\n\r\n"

    async def one(number):
        while not stopping():
            try:
                async with handshakes:
                    reader, writer = await asyncio.wait_for(asyncio.open_connection(
                        host, port, ssl=context, local_addr=(source(number % sources), 0)), 10)
            except (OSError, asyncio.TimeoutError, ssl.SSLError):
                tally.failed += 1
                await asyncio.sleep(1)
                continue
            tally.open()
            try:
                while not stopping():
                    writer.write(request)
                    head = await reader.readuntil(b"\r\n\r\n")
                    length = re.search(rb"(?i)content-length: *(\d+)", head)
                    await reader.readexactly(int(length.group(1)) if length else 0)
                    tally.answered += 1
                    await asyncio.sleep(period)
            except (OSError, asyncio.IncompleteReadError, asyncio.LimitOverrunError,
                    ssl.SSLError):
                pass
            tally.close()
            writer.close()

    await asyncio.gather(*(one(number) for number in range(count)))


def tls_handshakes(host, port, threads, sources, tally, stopping):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    lock = threading.Lock()

    def loop(number):
        while not stopping():
            try:
                with socket.create_connection((host, port), timeout=5,
                                              source_address=(source(number % sources), 0)) as raw:
                    with context.wrap_socket(raw):
                        pass
                outcome = "answered"
            except (OSError, ssl.SSLError):
                outcome = "failed"
            with lock:
                setattr(tally, outcome, getattr(tally, outcome) + 1)
                tally.opened += 1

    workers = [threading.Thread(target=loop, args=(number,), daemon=True)
               for number in range(threads)]
    for worker in workers:
        worker.start()
    while not stopping():
        time.sleep(0.1)


def main():
    mode, host, port, count = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    sources = int(sys.argv[5]) if len(sys.argv) > 5 else 1
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    tally = Tally()
    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(1))
    stopping = lambda: bool(stop)
    try:
        if mode in ("idle-tcp", "trickle"):
            idle_tcp(host, port, count, sources, tally, stopping, trickle=mode == "trickle")
        elif mode == "tls-handshakes":
            tls_handshakes(host, port, count, sources, tally, stopping)
        elif mode == "http-keepalive":
            period = float(sys.argv[6]) if len(sys.argv) > 6 else 3.0
            loop = asyncio.new_event_loop()
            main_task = loop.create_task(
                http_keepalive(host, port, count, sources, period, tally, stopping))
            while not stop and not main_task.done():
                loop.run_until_complete(asyncio.sleep(0.1))
            main_task.cancel()
        else:
            sys.exit("unknown mode " + mode)
    finally:
        print(json.dumps(tally.summary()), flush=True)
        os._exit(0)


class Crowd:
    """One crowd process for a `with` block; `summary` once it has ended.
    Enters the block once it has opened `count` connections or `ready_s`
    seconds have passed."""

    def __init__(self, mode, host, port, count, sources=1, extra=(), ready_s=30):
        self.argv = [sys.executable, os.path.abspath(__file__), mode, host, str(port),
                     str(count), str(sources), *map(str, extra)]
        self.ready_s = ready_s
        self.count = count
        self.summary = None

    def __enter__(self):
        self.process = subprocess.Popen(self.argv, stdout=subprocess.PIPE, text=True)
        time.sleep(min(self.ready_s, 2 + self.count / 1000))
        return self

    def __exit__(self, *exc):
        self.process.send_signal(signal.SIGTERM)
        output, _ = self.process.communicate(timeout=60)
        self.summary = json.loads(output.strip().splitlines()[-1])
        return False


if __name__ == "__main__":
    main()
