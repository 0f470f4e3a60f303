#!/usr/bin/python3
"""How fast headless Chromium's call comes up over ICE-TCP (no UDP between
the browser and the gateway) and, for reference, over UDP, for two builds
of peergate in turn (before and after a change).

  sudo -E env PYTHONPATH=tests/harness /usr/bin/python3 bench/ice_tcp_figures.py \\
      --before OLD/peergate [--after NEW/peergate] [--rounds 5]

Needs a test database (see bench/README.md); `--after` defaults to
PEERGATE_BINARY. Each call: a fresh gateway of one build, a device sending
a tone, and Chromium on the test page (tests/e2e/page/call.js), over UDP in
the gateway's namespace or over TCP only in a namespace of its own whose
link drops every UDP packet (tests/harness/tcp_only_network.py). Times from
the page's clock: its offer sent to ICE 'connected'; and to the 'running'
row (the trigger's clock, on the same machine). The builds alternate round
by round, so that the machine's load falls on both alike.
"""

import argparse
import os

from browser import BrowserCall
from callsetup import CallSetup
from device import tone_device
from procstat import median, print_load, table
from tcp_only_network import TcpOnlyNetwork

PATHS = ("tcp", "udp")


def one_call(binary, path, name):
    """(offer to ICE connected ms, offer to 'running' ms, the transport the
    browser's selected pair uses), or None for a call that did not connect."""
    with CallSetup(name, log="warning", binary=binary) as setup:
        tone_device(setup)
        query = {}
        if path == "tcp":
            network = setup.adopt(TcpOnlyNetwork(setup))
            query = {"ns": network.browser_ns, "ws": network.ws_url}
        setup.gateway.start()
        setup.db.wait_for_write("ready", 5)
        browser = setup.adopt(BrowserCall(setup, **query))
        offer = browser.page.wait_for(lambda r: r.get("kind") == "offer_sent", 20, "the offer")
        try:
            connected = browser.wait_ice("connected", 30)
            running = setup.db.wait_for_write("running", 5)
        except AssertionError:
            return None
        audio = browser.page.wait_for(lambda r: r.get("kind") == "audio" and "path" in r, 5,
                                      "the selected path")
        return (connected["at"] - offer["at"], 1000 * running - offer["at"],
                audio["path"].get("protocol"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--before", required=True, help="peergate of the build before")
    parser.add_argument("--after", default=os.environ.get("PEERGATE_BINARY"))
    parser.add_argument("--rounds", type=int, default=5)
    options = parser.parse_args()
    builds = (("before", options.before), ("after", options.after))
    results = {(build, path): [] for build, _ in builds for path in PATHS}
    for number in range(options.rounds):
        for path in PATHS:
            for build, binary in builds:
                result = one_call(binary, path, "icetcp_%d_%s_%s" % (number, path, build))
                results[(build, path)].append(result)
                print("round %d, %s, %s: %s" % (number + 1, path, build, result), flush=True)
    rows = []
    for path in PATHS:
        for build, _ in builds:
            calls = results[(build, path)]
            done = [call for call in calls if call is not None]
            row = [path if build == "before" else "", build, "%d of %d" % (len(done), len(calls)),
                   "/".join(sorted({str(call[2]) for call in done})) or "-"]
            for values in (sorted(call[0] for call in done), sorted(call[1] for call in done)):
                row += (["%.0f" % median(values), "%.0f-%.0f" % (values[0], values[-1])]
                        if values else ["-", "-"])
            rows.append(row)
    table("Chromium's call over ICE-TCP (UDP dropped) and over UDP, offer sent to ICE connected "
          "and to the 'running' row, ms (median, range over %d rounds)" % options.rounds, rows,
          ["path", "build", "connected", "transport", "to connected", "range", "to running",
           "range"])
    print_load()


if __name__ == "__main__":
    main()
