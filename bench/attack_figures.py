#!/usr/bin/python3
"""What attacks from another client on the LAN do to a call, for two
builds of peergate side by side (before and after a change).

  sudo -E env PYTHONPATH=tests/harness /usr/bin/python3 bench/attack_figures.py \\
      --before OLD/peergate [--after NEW/peergate] [--group takeover,tokens] [--only TEXT]

Needs a test database (see bench/README.md); `--after` defaults to
PEERGATE_BINARY. The attacks are rows of a table, one module of
`bench/attacks/` per concern (`bench/attacks/target.py` says how each runs
and what its columns mean); every row runs against a fresh gateway of each
build in turn, before then after.
"""

import argparse
import os
import resource

from attacks import (call_row, candidates, crowding, endings, ice_tcp, log_floods, reoffers,
                     stun, takeover, tokens)
from attacks.target import Figures, measure
from procstat import print_load, table

GROUPS = [takeover, tokens, crowding, log_floods, endings, reoffers, candidates, stun, ice_tcp,
          call_row]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--before", required=True, help="peergate of the build before")
    parser.add_argument("--after", default=os.environ.get("PEERGATE_BINARY"))
    parser.add_argument("--seconds", type=float, default=3.0, help="audio window")
    parser.add_argument("--only", default="", help="run the attacks whose name holds this")
    parser.add_argument("--group", default="",
                        help="run only these groups (their modules' names, comma-separated: "
                        + ", ".join(group.__name__.split(".")[-1] for group in GROUPS) + ")")
    for group in GROUPS:
        if hasattr(group, "add_options"):
            group.add_options(parser)
    options = parser.parse_args()
    # Crowds of thousands of connections come from this process's children.
    resource.setrlimit(resource.RLIMIT_NOFILE, (resource.getrlimit(resource.RLIMIT_NOFILE)[1],) * 2)

    rows = []
    groups = [group for group in GROUPS if not options.group
              or group.__name__.split(".")[-1] in options.group.split(",")]
    attacks = [attack for group in groups for attack in group.attacks(options)
               if options.only in attack.name]
    for number, attack in enumerate(attacks):
        for build, binary in (("before", options.before), ("after", options.after)):
            figures = measure(attack, binary, "%d_%s" % (number, build))
            cells = figures.cells()
            rows.append([attack.name if build == "before" else "", build] + cells)
            print("%s (%s): %s" % (attack.name, build, "; ".join(
                "%s %s" % (column, cell) for column, cell in zip(Figures.COLUMNS, cells))),
                flush=True)
    table("attacks on a call, before and after (CPU: % of one core while the attack lasts, "
          "the call's own set-up included; RSS after: 10 s after a flood ended)", rows,
          ["attack", "build"] + Figures.COLUMNS)
    print_load()


if __name__ == "__main__":
    main()
