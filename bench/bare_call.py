#!/usr/bin/python3
"""The floor of one call's work: `bare_call`, a single-threaded epoll loop
that does only what a call needs, measured the same way as peergate.

  sudo -E env PYTHONPATH=tests/harness /usr/bin/python3 bench/bare_call.py [--calls 1 8]
      [--seconds 20] [--rounds 3] [--variant as-configured celt-only ...]

Needs BARE_CALL_BINARY (build/bench/bare_call/bare_call, with bare_call_peer
beside it) and PEERGATE_TESTDATA_DIR (see bench/README.md). Per call, the
loop takes the link's datagrams from the device (100/s), decodes them with
our codec, Opus-encodes them, SRTP-protects and sends them toward the
browser; it unprotects the browser's packets (20 ms Opus, 50/s), decodes
them, and every 10 ms encodes one frame of that audio with our codec and
sends it to the device. The peer process (`bare_call_peer`) plays both the
browser (speech, coded once as a browser codes it) and the device (the same
speech in the link's frames) from the other namespace of a veth pair on a
198.18.0.0/15 address, and checks what comes back. N calls share the one
loop and its one 10 ms timer.
"""

import argparse
import json
import os
import signal
import subprocess
import time

from netns import NamespacePair
from procstat import (SETTLE_S, THREAD_HEADERS, ProcessWindow, median, print_load, table,
                      thread_rows)
from signals import device_speech_frames_path, speech_samples_path

BASE_PORT = 40000
# The ports of call `index`, as bare_call's CallPlan lays them out: the
# loop's browser side and device side, then the peer's browser and device.
PORTS_PER_CALL = 4


def peer_browser_port(index, base_port=BASE_PORT):
    """Where the peer's browser side of call `index` listens."""
    return base_port + PORTS_PER_CALL * index + 2

# The loop's settings, by name. "as-configured" is the gateway's encoder
# toward the browser (CELT-only low delay, complexity 5, 20 ms packets) with
# AES_CM_128_HMAC_SHA1_80, which Chromium keeps; "voip9" is the encoder the
# gateway had before (VOIP, complexity 9, 10 ms packets).
VARIANTS = {
    "as-configured": ["--opus-application", "lowdelay", "--opus-complexity", "5",
                      "--opus-ptime", "20", "--srtp", "aes-cm"],
    "voip9": ["--opus-application", "voip", "--opus-complexity", "9",
              "--opus-ptime", "10", "--srtp", "aes-cm"],
    "voip5": ["--opus-application", "voip", "--opus-complexity", "5",
              "--opus-ptime", "10", "--srtp", "aes-cm"],
    "celt-only": ["--opus-application", "lowdelay", "--opus-complexity", "5",
                  "--opus-ptime", "10", "--srtp", "aes-cm"],
    "celt-only-20ms-gcm": ["--opus-application", "lowdelay", "--opus-complexity", "5",
                           "--opus-ptime", "20", "--srtp", "aes-gcm"],
    # The device's datagrams pace the sends to it as well: no timer wake-up.
    "celt-only-20ms-gcm-device-clock": ["--opus-application", "lowdelay",
                                        "--opus-complexity", "5", "--opus-ptime", "20",
                                        "--srtp", "aes-gcm", "--play-clock", "device"],
}


def bare_call_binaries():
    binary = os.environ.get("BARE_CALL_BINARY", "")
    peer = os.path.join(os.path.dirname(binary), "bare_call_peer")
    if not (os.access(binary, os.X_OK) and os.access(peer, os.X_OK)):
        raise RuntimeError("BARE_CALL_BINARY does not name a built bare_call with bare_call_peer "
                           "beside it: %r" % binary)
    return binary, peer


def end_with_counters(process):
    """SIGTERM, then its counter line (the last line it prints)."""
    process.send_signal(signal.SIGTERM)
    output, _ = process.communicate(timeout=10)
    return json.loads(output.strip().splitlines()[-1])


def wait_ready(process, what):
    line = process.stdout.readline()
    if line.strip() != "ready":
        process.kill()
        raise RuntimeError("%s did not start (%r)" % (what, line))


def run_floor(calls, seconds, variant="as-configured", perf_events=()):
    """One measurement: ProcessWindow's result for the loop over `seconds`
    (with `perf_events` counted), with both processes' counters and their
    rates per call."""
    binary, peer_binary = bare_call_binaries()
    with NamespacePair() as namespaces:
        plan = ["--calls", str(calls), "--call-ip", namespaces.gateway_ip,
                "--peer-ip", namespaces.device_ip, "--base-port", str(BASE_PORT)]
        srtp = VARIANTS[variant][VARIANTS[variant].index("--srtp") + 1]
        loop = subprocess.Popen([binary, *plan, *VARIANTS[variant]], stdout=subprocess.PIPE,
                                text=True,
                                preexec_fn=namespaces.join_in_child(namespaces.gateway_ns))
        peer = None
        try:
            wait_ready(loop, "bare_call")
            peer = subprocess.Popen([peer_binary, *plan, "--srtp", srtp,
                                     "--speech", speech_samples_path(),
                                     "--device-frames", device_speech_frames_path()],
                                    stdout=subprocess.PIPE, text=True,
                                    preexec_fn=namespaces.join_in_child(namespaces.device_ns))
            wait_ready(peer, "bare_call_peer")
            time.sleep(SETTLE_S)
            window = ProcessWindow(loop.pid, perf_events).start()
            time.sleep(seconds)
            result = window.stop()
            result["peer"] = end_with_counters(peer)
            result["loop"] = end_with_counters(loop)
        finally:
            for process in (peer, loop):
                if process is not None and process.poll() is None:
                    process.kill()
                    process.wait()
    ran = result["loop"]["seconds"] * calls
    result["checks"] = {
        "to device /s": result["loop"]["datagrams_to_device"] / ran,
        "to browser /s": result["loop"]["packets_to_browser"] / ran,
        "rejected": result["loop"]["browser_rejected"] + result["loop"]["device_rejected"]
                    + result["peer"]["browser_packets_rejected"]
                    + result["peer"]["device_datagrams_rejected"],
    }
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--calls", type=int, nargs="+", default=[1, 8])
    parser.add_argument("--seconds", type=float, default=20.0)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--variant", nargs="+", choices=sorted(VARIANTS),
                        default=["as-configured", "voip9", "celt-only", "celt-only-20ms-gcm",
                                 "celt-only-20ms-gcm-device-clock"])
    options = parser.parse_args()

    measured = {}
    for round_index in range(options.rounds):
        # Each round in another order, so that a drift of the machine's load
        # does not always fall on the same variant.
        order = options.variant[round_index % len(options.variant):] \
            + options.variant[:round_index % len(options.variant)]
        for calls in options.calls:
            for variant in order:
                result = run_floor(calls, options.seconds, variant)
                result["load"] = os.getloadavg()[0]
                measured.setdefault((variant, calls), []).append(result)
    rows = []
    for (variant, calls), results in sorted(measured.items(), key=lambda item: item[0][1]):
        cpu = [r["cpu"] / calls for r in results]
        switches = [r["switches_per_s"] / calls for r in results]
        rows.append([variant, calls, len(results), min(cpu), median(cpu), max(cpu),
                     min(switches), median(switches), max(switches),
                     median([r["checks"]["to device /s"] for r in results]),
                     median([r["checks"]["to browser /s"] for r in results]),
                     sum(r["checks"]["rejected"] for r in results),
                     "%.1f-%.1f" % (min(r["load"] for r in results),
                                    max(r["load"] for r in results))])
    table("the bare call loop, %.0f s windows, per call (min / median / max over rounds)"
          % options.seconds, rows,
          ["variant", "calls", "rounds", "CPU% min", "CPU% med", "CPU% max", "sw/s min",
           "sw/s med", "sw/s max", "to device/s", "to browser/s", "rejected", "load 1 min"])
    first = measured[(options.variant[0], options.calls[0])][-1]
    table("its one thread, last round of %s at %d call(s)" % (options.variant[0], options.calls[0]),
          thread_rows(first["threads"]), THREAD_HEADERS)
    print_load()


if __name__ == "__main__":
    main()
