"""ICE connectivity checks toward the gateway from many source ports: what
someone who has the gateway's ICE user fragment and password can send.

Each check is a valid STUN binding request as the browser's own would be
(USERNAME "gateway:browser", PRIORITY, ICE-CONTROLLING, USE-CANDIDATE,
MESSAGE-INTEGRITY with the gateway's password, FINGERPRINT), each from a
source port of its own, paced at a given rate from a thread. Each port
stays open for a moment after its check, to count whether the gateway
answered it: an answered check is a source the gateway's ICE agent took.
"""

import collections
import errno
import json
import os
import socket
import struct
import threading
import time

from aioice import stun

import offer_variants
import signalling

_BATCH_S = 0.01
# How long a port waits for the gateway's answer to its check.
_ANSWER_WAIT_S = 0.2
_BINDING_SUCCESS = 0x0101


def gateway_udp_candidate(candidate_texts):
    """(address, port) of the gateway's first UDP candidate among its
    candidate messages' texts."""
    for text in candidate_texts:
        fields = json.loads(text)["data"]["candidate"].split()
        if fields[2].lower() == "udp":
            return fields[4], int(fields[5])
    raise AssertionError("the gateway sent no UDP candidate")


def binding_request(username, password):
    message = stun.Message(message_method=stun.Method.BINDING,
                           message_class=stun.Class.REQUEST)
    message.attributes["USERNAME"] = username
    message.attributes["PRIORITY"] = 1853824767
    message.attributes["ICE-CONTROLLING"] = int.from_bytes(os.urandom(8), "big")
    message.attributes["USE-CANDIDATE"] = None
    message.add_message_integrity(password.encode())
    return bytes(message)


def browser_check(browser):
    """A check as the browser of a BrowserCall sends it: the call's user
    fragments from the offer and the answer the page saw, signed with the
    gateway's ICE password."""
    answer = next(text for text in browser.messages() if '"answer"' in text)
    gateway_ufrag, password = offer_variants.ice_credentials(
        signalling.check_answer(answer)["sdp"])
    offer = browser.page.wait_for(lambda r: r.get("kind") == "offer_sent", 1, "the offer")
    browser_ufrag, _ = offer_variants.ice_credentials(offer["sdp"])
    return binding_request("%s:%s" % (gateway_ufrag, browser_ufrag), password)


class StunFlood:
    """Sends one check from each of `ports` source ports (from `first_port`
    up, skipping those in use) to `target`, `rate` a second, from a thread in
    namespace `ns` of `namespaces`. A context manager; `wait()` blocks until
    every check has gone."""

    def __init__(self, namespaces, ns, target, username, password, ports, rate,
                 first_port=10000):
        self.namespaces, self.ns = namespaces, ns
        self.target, self.username, self.password = target, username, password
        self.ports, self.rate, self.first_port = ports, rate, first_port
        self.sent = 0
        self.answered = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def _run(self):
        waiting = collections.deque()  # (deadline, socket)
        with self.namespaces.entered(self.ns):
            port = self.first_port
            started = time.monotonic()
            while self.sent < self.ports and port < 65536 and not self._stop.is_set():
                self._collect(waiting, time.monotonic())
                due = started + self.sent / self.rate
                delay = due - time.monotonic()
                if delay > 0:
                    time.sleep(min(delay, _BATCH_S))
                    continue
                sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                try:
                    sender.bind((self.target[0], port))
                except OSError as error:
                    sender.close()
                    if error.errno != errno.EADDRINUSE:
                        raise
                    port += 1
                    continue
                sender.setblocking(False)
                try:
                    sender.sendto(binding_request(self.username, self.password), self.target)
                except OSError:
                    pass  # a full queue: the check is lost like any datagram
                waiting.append((time.monotonic() + _ANSWER_WAIT_S, sender))
                port += 1
                self.sent += 1
            if waiting:
                time.sleep(max(0.0, waiting[-1][0] - time.monotonic()))
            self._collect(waiting, float("inf"))

    def _collect(self, waiting, now):
        """Closes the ports whose wait is over, counting those answered."""
        while waiting and waiting[0][0] <= now:
            _, sender = waiting.popleft()
            try:
                answer = sender.recv(2048)
                if len(answer) >= 2 and struct.unpack("!H", answer[:2])[0] == _BINDING_SUCCESS:
                    self.answered += 1
            except OSError:
                pass  # no answer
            sender.close()

    def __enter__(self):
        self._thread.start()
        return self

    def wait(self, timeout=None):
        self._thread.join(timeout)

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join(10)
        return False
