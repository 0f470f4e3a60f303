"""Crowds of connections to the call's ICE-TCP port (the gateway's passive
TCP candidate) during the call: silent ones and ones that trickle a byte a
second, from many loopback addresses, each opened again as soon as the
gateway closes it."""

import asyncio
import json
import threading
import time

from connection_crowd import Crowd
from process_usage import open_descriptors

from attacks.target import Attack, CallWindow, run


def gateway_tcp_candidate(candidate_texts):
    """(address, port) of the gateway's first passive TCP candidate among its
    candidate messages' texts."""
    for text in candidate_texts:
        fields = json.loads(text)["data"]["candidate"].split()
        if fields[2].lower() == "tcp" and "passive" in fields[8:]:
            return fields[4], int(fields[5])
    raise AssertionError("the gateway sent no passive TCP candidate")


class DescriptorPeak:
    """The most descriptors a process held, sampled every 50 ms until stop()."""

    def __init__(self, pid):
        self.pid, self.peak = pid, 0
        self._done = threading.Event()
        self._thread = threading.Thread(target=self._sample, daemon=True)
        self._thread.start()

    def _sample(self):
        while not self._done.wait(0.05):
            try:
                self.peak = max(self.peak, open_descriptors(self.pid))
            except FileNotFoundError:
                return  # it has ended

    def stop(self):
        self._done.set()
        self._thread.join(2)
        return self.peak


def crowd_on_the_ice_tcp_port(mode, count, sources, seconds):
    def attack(target):
        async def scenario():
            caller = await target.browser_call()
            address, port = gateway_tcp_candidate(caller.texts("candidate"))
            before = open_descriptors(target.pid)
            descriptors = DescriptorPeak(target.pid)
            window = CallWindow(target, caller)
            crowd = Crowd(mode, address, port, count, sources)
            # Its start waits for the crowd to build up: not on the loop
            # that carries the caller's audio.
            await asyncio.to_thread(crowd.__enter__)
            started = time.monotonic()
            await target.fresh_websocket()
            await asyncio.sleep(max(0.0, started + seconds - time.monotonic()))
            await asyncio.to_thread(crowd.__exit__, None, None, None)
            browser_gap, device_gap = window.stop()
            target.flood_ended()
            peak = descriptors.stop()
            await target.after_flood()
            summary = crowd.summary
            result = ("attacker held up to %d (%d opened, %d closed by the gateway, longest "
                      "kept %s s); gateway descriptors %d before, at most %d during; longest "
                      "gaps: browser %.2f s, device %.2f s; %s"
                      % (summary["most_held"], summary["opened"], summary["closed_by_server"],
                         "-" if summary["longest_kept_s"] is None
                         else "%.1f" % summary["longest_kept_s"],
                         before, peak, browser_gap, device_gap, target.outcome()))
            await caller.close()
            return result
        return run(scenario())
    return attack


def attacks(options):
    seconds = options.seconds + 7  # past the gateway's 5 s check deadline
    return [
        Attack("2000 idle TCP connections to the ICE-TCP port from 64 addresses, reopened",
               crowd_on_the_ice_tcp_port("idle-tcp", 2000, 64, seconds)),
        Attack("24 connections to the ICE-TCP port from 8 addresses trickling a byte a second",
               crowd_on_the_ice_tcp_port("trickle", 24, 8, seconds)),
        Attack("2000 connections to the ICE-TCP port from 64 addresses trickling a byte a second",
               crowd_on_the_ice_tcp_port("trickle", 2000, 64, seconds)),
    ]
