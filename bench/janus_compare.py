#!/usr/bin/python3
"""peergate beside Debian's Janus doing the same job, measured the same way
in the same run: CPU per call, context switches and wake-ups per second per
call, PSS per call and RSS per process, and cycles and instructions per
call-second where perf can count them, at 1 call and at 8 calls, on the
machine as it is and kept busy, in interleaved rounds; then the goal's
ratios (peergate's CPU per call over AudioBridge's and over the bare
call's), each round's and their median.

  sudo -E env PYTHONPATH=tests/harness /usr/bin/python3 bench/janus_compare.py
      [--calls 1 8] [--rounds 3] [--seconds 20] [--loads quiet busy]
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
at the end of each measurement. With --loads busy, stress-ng keeps half the
cores busy (its CPU workers, normal priority) from before the calls come up
to the end of each such measurement. Each round takes every load, number of
calls and subject in turn, the subjects in an order that shifts by one each
round.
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
from procstat import (HARDWARE_EVENTS, SETTLE_S, THREAD_HEADERS, ProcessWindow, median,
                      print_load, summed_threads, table, thread_rows, uncountable_events)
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


def run_janus(plugin, calls, seconds, perf_events=()):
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
            window = ProcessWindow(janus.process.pid, perf_events).start()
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


def run_peergate(calls, seconds, binary=None, perf_events=()):
    """capacity.py's calls with Chromium and speech, summed over the processes;
    `binary` in place of PEERGATE_BINARY for this round when given."""
    saved = os.environ["PEERGATE_BINARY"]
    if binary:
        os.environ["PEERGATE_BINARY"] = binary
    try:
        results, floor = run_round(calls, seconds, peer="chromium", signal="speech",
                                   perf_events=perf_events)
    finally:
        os.environ["PEERGATE_BINARY"] = saved
    if len(results) != calls:
        raise RuntimeError("%d of %d peergate calls measured" % (len(results), calls))
    counted = {}
    for event in perf_events:
        counts = [r["counted"].get(event) for r in results]
        counted[event] = None if None in counts else sum(counts)
    return {"cpu": sum(r["cpu"] for r in results),
            "threads": summed_threads(r["threads"] for r in results),
            "switches_per_s": sum(r["switches_per_s"] for r in results),
            "voluntary_per_s": sum(r["voluntary_per_s"] for r in results),
            "pss_kib": 1024 * sum(r["pss_mib"] for r in results),
            "rss_kib": 1024 * max(r["rss_mib"] for r in results),
            "seconds": median([r["window_s"] for r in results]), "counted": counted,
            "checks": {"to device /s": median([r["rate"] for r in results]),
                       "p99 send ms": max(r["p99_ms"] for r in results),
                       "loop p99 ms": floor["p99_ms"],
                       "max CPU of one": max(r["cpu"] for r in results)}}


def subjects(names, floor_variants, builds):
    """{label: measure(calls, seconds, perf_events)} in the order given;
    `builds` is [(name, binary)] of other gateway builds, each measured
    beside PEERGATE_BINARY as "peergate NAME"."""
    made = {}
    for name in names:
        if name == "peergate":
            made["peergate"] = run_peergate
            for build, binary in builds:
                made["peergate " + build] = lambda calls, seconds, events, binary=binary: \
                    run_peergate(calls, seconds, binary, events)
        elif name in ("audiobridge", "echotest"):
            made["janus " + name] = lambda calls, seconds, events, plugin=name: \
                run_janus(plugin, calls, seconds, events)
        else:
            for variant in floor_variants:
                made["bare call " + variant] = lambda calls, seconds, events, variant=variant: \
                    run_floor(calls, seconds, variant, events)
    return made


@contextlib.contextmanager
def machine_load(kind):
    """The machine as it is ("quiet"), or kept busy by other work ("busy"):
    stress-ng's CPU workers on half the cores, at normal priority, for as
    long as the measurement lasts."""
    if kind == "quiet":
        yield
        return
    workers = max(1, (os.cpu_count() or 2) // 2)
    stress = subprocess.Popen(["stress-ng", "--cpu", str(workers), "--quiet"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(1.0)
        yield
    finally:
        stress.terminate()
        stress.wait(30)


GOALS = {"janus audiobridge": 0.6, "bare call as-configured": 2.0}


def ratio_rows(measured, labels, calls_list, loads, rounds):
    """For each load and number of calls, peergate's CPU per call over that of
    each subject in GOALS that was measured: each round's, their median, and
    the goal."""
    rows = []
    for load in loads:
        for calls in calls_list:
            ours = measured.get(("peergate", calls, load), [])
            for other, goal in GOALS.items():
                theirs = measured.get((other, calls, load), [])
                if not ours or not theirs or other not in labels:
                    continue
                ratios = [a["cpu"] / b["cpu"] for a, b in zip(ours, theirs) if b["cpu"] > 0]
                rows.append([load, calls, "peergate / " + other,
                             " ".join("%.2f" % r for r in ratios), median(ratios),
                             "<= %.1f" % goal, "yes" if median(ratios) <= goal else "no"])
    return rows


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
    parser.add_argument("--loads", nargs="+", choices=["quiet", "busy"], default=["quiet"],
                        help="busy: stress-ng on half the cores during each measurement")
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
    uncounted = uncountable_events()
    events = [event for event in HARDWARE_EVENTS if event not in uncounted]
    print_load()
    if uncounted:
        print("perf cannot count %s on this machine (perf stat says <not supported>: no "
              "hardware counters here); task-clock (the CPU %% below, from /proc), context "
              "switches and wake-ups (voluntary switches) stand in" % " and ".join(uncounted),
              flush=True)

    measured = {}
    for round_index in range(options.rounds):
        shift = round_index % len(labels)
        for load in options.loads:
            for calls in options.calls:
                for label in labels[shift:] + labels[:shift]:
                    with machine_load(load):
                        result = measures[label](calls, options.seconds, events)
                        result["load"] = os.getloadavg()[0]
                    measured.setdefault((label, calls, load), []).append(result)
                    print("round %d, %s, %s, %d call(s): CPU %.2f %% per call, %.0f switches/s "
                          "per call, PSS %.2f MiB per call, load %.1f, %s"
                          % (round_index + 1, load, label, calls, result["cpu"] / calls,
                             result["switches_per_s"] / calls, result["pss_kib"] / 1024 / calls,
                             result["load"], ", ".join("%s %.1f" % item
                                                       for item in result["checks"].items())),
                          flush=True)

    rows = []
    for load in options.loads:
        for calls in options.calls:
            for label in labels:
                results = measured[(label, calls, load)]
                cpu = [r["cpu"] / calls for r in results]
                switches = [r["switches_per_s"] / calls for r in results]
                voluntary = [r["voluntary_per_s"] / calls for r in results]
                row = [load, label, calls, len(results), min(cpu), median(cpu), max(cpu),
                       median(switches), median(voluntary),
                       median([r["pss_kib"] / 1024 / calls for r in results]),
                       median([r["rss_kib"] / 1024 for r in results])]
                for event in events:
                    row.append(median([r["counted"][event] / r["seconds"] / calls / 1e6
                                       for r in results]))
                rows.append(row + ["%.1f-%.1f" % (min(r["load"] for r in results),
                                                  max(r["load"] for r in results))])
    table("per call, %.0f s windows, %d interleaved rounds (min / median / max over rounds); "
          "PSS per call (the processes' sum over the calls), RSS of the largest process"
          % (options.seconds, options.rounds), rows,
          ["load", "subject", "calls", "rounds", "CPU% min", "CPU% med", "CPU% max",
           "sw/s med", "wake-ups/s med", "PSS MiB/call", "RSS MiB/proc"]
          + ["M %s/call-s" % event for event in events] + ["load 1 min"])
    table("the goal's ratios of CPU per call, each round's (in the same round) and their median",
          ratio_rows(measured, labels, options.calls, options.loads, options.rounds),
          ["load", "calls", "ratio", "each round", "median", "goal", "met"])
    for load in options.loads:
        for calls in options.calls:
            for label in labels:
                results = sorted(measured[(label, calls, load)], key=lambda r: r["cpu"])
                typical = results[len(results) // 2]
                table("%s, %s, %d call(s), by thread (the round of median CPU; summed over "
                      "processes)" % (label, load, calls),
                      thread_rows(typical["threads"]), THREAD_HEADERS)
    print_load()


if __name__ == "__main__":
    main()
