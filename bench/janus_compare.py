#!/usr/bin/python3
"""peergate beside Debian's Janus doing the same job, measured the same way
in the same run: CPU per call and context switches per second per call, at
1 call and at 8 calls, in interleaved rounds.

  sudo -E env PYTHONPATH=tests/harness /usr/bin/python3 bench/janus_compare.py
      [--calls 1 8] [--rounds 3] [--seconds 20]
      [--subjects peergate audiobridge echotest bare-call] [--floor-variants as-configured]
      [--before OLD/peergate] [--build NAME=OTHER/peergate ...]

Needs everything that bench/capacity.py needs, BARE_CALL_BINARY, and Debian's
`janus` (scripts/install-deps.sh --bench). Every WebRTC participant is headless
Chromium with the codec vectors' speech as its microphone.

- peergate: capacity.py's calls (one peergate per call, the device simulator
  sending the same speech in the link's frames); CPU per call is the sum
  over the calls' processes divided by the calls.
- audiobridge: one Janus process; per call a room (48 kHz mixing) with
  Chromium and a plain-RTP participant (bare_call_peer: Opus speech, 20 ms,
  50 packets/s, and it takes the room's mix back), so Janus decodes and
  encodes Opus both ways as a gateway does with the device's codec.
- echotest: one Janus process; per call an EchoTest session (Chromium's
  audio relayed back over SRTP, no transcoding).
- bare-call: the floor, bench/bare_call.py's loop (all calls in one thread).
- with --before (or --build NAME=BINARY, as often as wanted): the same
  calls as peergate's with another build of the gateway, so that a change is
  measured against what it replaced in the same rounds.

Janus runs in a namespace pair of its own (198.18.0.0/15) with its
configuration written to a temporary directory, and everything is stopped
at the end of each measurement.
"""

import argparse
import contextlib
import os
import shutil
import subprocess
import tempfile
import time

from bare_call import (BASE_PORT, VARIANTS, bare_call_binaries, end_with_counters,
                       peer_browser_port, run_floor, wait_ready)
from browser import Chromium, PageServer
from capacity import run_round
from janus_server import JanusServer, JanusSession
from netns import NamespacePair
from procstat import (SETTLE_S, THREAD_HEADERS, ProcessWindow, median, print_load,
                      summed_threads, table, thread_rows)
from signals import speech_samples_path, speech_wav

PAGE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "janus_page")
FIRST_ROOM = 1001


class JanusBrowser:
    """Chromium on the Janus page: its offer out, Janus's answer in."""

    def __init__(self, namespaces, workdir, microphone_wav):
        os.makedirs(workdir, exist_ok=True)
        self.page = PageServer(PAGE_DIR).start()
        self.chromium = Chromium(namespaces, workdir, microphone_wav).start(
            "http://127.0.0.1:%d/janus_call.html" % self.page.port)

    def offer(self):
        return self.page.wait_for(lambda r: r.get("kind") == "offer", 30, "an offer")["sdp"]

    def answer(self, sdp):
        self.page.commands.put({"op": "answer", "sdp": sdp})

    def wait_connected(self):
        self.page.wait_for(lambda r: r.get("kind") == "ice"
                           and r.get("state") in ("connected", "completed"), 30, "ICE connected")

    def received_per_s(self, start, end):
        """RTP packets/s that Chromium received between two epoch times."""
        counts = [r for r in self.page.of_kind("rtp") if start * 1000 <= r["at"] <= end * 1000]
        if len(counts) < 2:
            return float("nan")
        return 1000.0 * (counts[-1]["packetsReceived"] - counts[0]["packetsReceived"]) \
            / (counts[-1]["at"] - counts[0]["at"])

    def stop(self):
        self.chromium.stop()
        self.page.stop()


def _answer_browser(session, plugin, room, browser):
    """Attaches Chromium's handle, sends its offer, hands it Janus's answer."""
    handle = session.attach("janus.plugin." + plugin)
    offer = {"type": "offer", "sdp": browser.offer()}
    if plugin == "audiobridge":
        session.message(handle, {"request": "join", "room": room, "display": "browser"}, offer)
    else:
        session.message(handle, {"audio": True, "video": False}, offer)
    event = session.wait_event(handle, lambda e: "jsep" in e)
    browser.answer(event["jsep"]["sdp"])


def _join_rtp_participants(session, namespaces, calls):
    """A room per call with the peer's plain-RTP participant in it; returns
    where Janus takes each participant's RTP."""
    remotes = []
    for index in range(calls):
        room = FIRST_ROOM + index
        handle = session.attach("janus.plugin.audiobridge")
        session.message(handle, {"request": "create", "room": room, "sampling_rate": 48000,
                                 "allow_rtp_participants": True})
        session.message(handle, {"request": "join", "room": room, "display": "device",
                                 "rtp": {"ip": namespaces.device_ip,
                                         "port": peer_browser_port(index),
                                         "payload_type": 111}})
        joined = session.wait_event(handle, lambda e: e.get("plugindata", {}).get("data", {})
                                    .get("audiobridge") == "joined")
        rtp = joined["plugindata"]["data"]["rtp"]
        remotes.append("%s:%d" % (rtp["ip"], rtp["port"]))
    return remotes


def run_janus(plugin, calls, seconds):
    """One measurement of `calls` calls in one Janus process."""
    workdir = tempfile.mkdtemp(prefix="peergate-janus-")
    try:
        with contextlib.ExitStack() as stack:
            namespaces = stack.enter_context(NamespacePair(salt=1))
            stack.enter_context(namespaces.entered(namespaces.gateway_ns))
            janus = stack.enter_context(JanusServer(namespaces, workdir))
            session = JanusSession(janus.base_url)
            stack.callback(session.close)
            peer = None
            if plugin == "audiobridge":
                remotes = _join_rtp_participants(session, namespaces, calls)
                peer = subprocess.Popen(
                    [bare_call_binaries()[1], "--calls", str(calls),
                     "--call-ip", namespaces.gateway_ip, "--peer-ip", namespaces.device_ip,
                     "--base-port", str(BASE_PORT), "--srtp", "none",
                     "--speech", speech_samples_path(), "--browser-remotes", ",".join(remotes)],
                    stdout=subprocess.PIPE, text=True,
                    preexec_fn=namespaces.join_in_child(namespaces.device_ns))
                stack.callback(lambda: peer.poll() is None and (peer.kill(), peer.wait()))
                wait_ready(peer, "bare_call_peer")
            microphone = speech_wav(workdir)
            browsers = []
            for index in range(calls):
                browser = JanusBrowser(namespaces, os.path.join(workdir, "browser%d" % index),
                                       microphone)
                stack.callback(browser.stop)
                browsers.append(browser)
            for index, browser in enumerate(browsers):
                _answer_browser(session, plugin, FIRST_ROOM + index, browser)
            for browser in browsers:
                browser.wait_connected()
            time.sleep(SETTLE_S)
            start = time.time()
            window = ProcessWindow(janus.process.pid).start()
            time.sleep(seconds)
            result = window.stop()
            end = time.time()
            result["checks"] = {"browser got /s": median([b.received_per_s(start, end)
                                                          for b in browsers])}
            if peer is not None:
                counters = end_with_counters(peer)
                result["checks"]["rtp peer got /s"] = \
                    counters["browser_packets_received"] / counters["seconds"] / calls
            return result
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


def run_peergate(calls, seconds, binary=None):
    """capacity.py's calls with Chromium and speech, summed over the processes;
    `binary` in place of PEERGATE_BINARY for this round when given."""
    saved = os.environ["PEERGATE_BINARY"]
    if binary:
        os.environ["PEERGATE_BINARY"] = binary
    try:
        results, _ = run_round(calls, seconds, peer="chromium", signal="speech")
    finally:
        os.environ["PEERGATE_BINARY"] = saved
    if len(results) != calls:
        raise RuntimeError("%d of %d peergate calls measured" % (len(results), calls))
    return {"cpu": sum(r["cpu"] for r in results),
            "threads": summed_threads(r["threads"] for r in results),
            "switches_per_s": sum(r["switches_per_s"] for r in results),
            "voluntary_per_s": sum(r["voluntary_per_s"] for r in results),
            "checks": {"to device /s": median([r["rate"] for r in results]),
                       "max CPU of one": max(r["cpu"] for r in results)}}


def subjects(names, floor_variants, builds):
    """{label: measure(calls, seconds)} in the order given; `builds` is
    [(name, binary)] of other gateway builds, each measured beside
    PEERGATE_BINARY as "peergate NAME"."""
    made = {}
    for name in names:
        if name == "peergate":
            made["peergate"] = run_peergate
            for build, binary in builds:
                made["peergate " + build] = lambda calls, seconds, binary=binary: \
                    run_peergate(calls, seconds, binary=binary)
        elif name in ("audiobridge", "echotest"):
            made["janus " + name] = lambda calls, seconds, plugin=name: \
                run_janus(plugin, calls, seconds)
        else:
            for variant in floor_variants:
                made["bare call " + variant] = lambda calls, seconds, variant=variant: \
                    run_floor(calls, seconds, variant)
    return made


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--calls", type=int, nargs="+", default=[1, 8])
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=20.0)
    parser.add_argument("--subjects", nargs="+", default=["peergate", "audiobridge", "echotest",
                                                          "bare-call"],
                        choices=["peergate", "audiobridge", "echotest", "bare-call"])
    parser.add_argument("--floor-variants", nargs="+", choices=sorted(VARIANTS),
                        default=["as-configured"])
    parser.add_argument("--before", metavar="PEERGATE",
                        help="an older gateway binary, measured beside PEERGATE_BINARY")
    parser.add_argument("--build", metavar="NAME=PEERGATE", action="append", default=[],
                        help="another gateway binary, measured beside PEERGATE_BINARY as "
                             "'peergate NAME' (repeatable)")
    options = parser.parse_args()
    builds = [("before", options.before)] if options.before else []
    builds += [tuple(build.split("=", 1)) for build in options.build]
    measures = subjects(options.subjects, options.floor_variants, builds)
    labels = list(measures)

    measured = {}
    for round_index in range(options.rounds):
        shift = round_index % len(labels)
        for calls in options.calls:
            for label in labels[shift:] + labels[:shift]:
                result = measures[label](calls, options.seconds)
                result["load"] = os.getloadavg()[0]
                measured.setdefault((label, calls), []).append(result)
                print("round %d, %s, %d call(s): CPU %.2f %% per call, %.0f switches/s per call, "
                      "load %.1f, %s" % (round_index + 1, label, calls, result["cpu"] / calls,
                                         result["switches_per_s"] / calls, result["load"],
                                         ", ".join("%s %.1f" % item
                                                   for item in result["checks"].items())),
                      flush=True)

    rows = []
    for calls in options.calls:
        for label in labels:
            results = measured[(label, calls)]
            cpu = [r["cpu"] / calls for r in results]
            switches = [r["switches_per_s"] / calls for r in results]
            voluntary = [r["voluntary_per_s"] / calls for r in results]
            rows.append([label, calls, len(results), min(cpu), median(cpu), max(cpu),
                         min(switches), median(switches), max(switches), median(voluntary),
                         "%.1f-%.1f" % (min(r["load"] for r in results),
                                        max(r["load"] for r in results))])
    table("per call, %.0f s windows, %d interleaved rounds (min / median / max over rounds)"
          % (options.seconds, options.rounds), rows,
          ["subject", "calls", "rounds", "CPU% min", "CPU% med", "CPU% max", "sw/s min",
           "sw/s med", "sw/s max", "vol/s med", "load 1 min"])
    for calls in options.calls:
        for label in labels:
            results = sorted(measured[(label, calls)], key=lambda r: r["cpu"])
            typical = results[len(results) // 2]
            table("%s, %d call(s), by thread (the round of median CPU; summed over processes)"
                  % (label, calls), thread_rows(typical["threads"]), THREAD_HEADERS)
    print_load()


if __name__ == "__main__":
    main()
