"""CPU and memory of one process, read from /proc, and small statistics."""

import json
import os
import subprocess
import sys
import time

from device_link import FRAME_PERIOD_S
# The benchmark scripts take these from here.
from process_usage import cpu_seconds, rss_kib, thread_cpu_seconds  # noqa: F401


class CpuWindow:
    """CPU share of one core that `pid` used between start() and stop()."""

    def __init__(self, pid):
        self.pid = pid

    def start(self):
        self.wall0, self.cpu0 = time.monotonic(), cpu_seconds(self.pid)
        return self

    def stop(self):
        wall, cpu = time.monotonic() - self.wall0, cpu_seconds(self.pid) - self.cpu0
        return 100.0 * cpu / wall


def median(values):
    ordered = sorted(values)
    if not ordered:
        return float("nan")
    middle = len(ordered) // 2
    return ordered[middle] if len(ordered) % 2 else (ordered[middle - 1] + ordered[middle]) / 2


def table(title, rows, headers):
    """Prints rows (lists of str/float) as an aligned text table."""
    cells = [[("%.2f" % v) if isinstance(v, float) else str(v) for v in row] for row in rows]
    widths = [max(len(str(h)), *(len(r[i]) for r in cells)) for i, h in enumerate(headers)]
    print("\n" + title)
    print("  ".join(str(h).ljust(w) for h, w in zip(headers, widths)))
    print("  ".join("-" * w for w in widths))
    for row in cells:
        print("  ".join(c.ljust(w) for c, w in zip(row, widths)))


def print_load():
    """Other work on the machine moves every figure; say how much there was."""
    print("machine: %d cores, load average %.1f / %.1f / %.1f (1 / 5 / 15 min)"
          % ((os.cpu_count(),) + os.getloadavg()))


_SLEEP_LOOP = r"""
import json, os, sys, time
try:
    os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(98))
    realtime = True
except OSError:  # not root: the loop runs as the play thread would then
    realtime = False
period, end = float(sys.argv[2]), time.monotonic() + float(sys.argv[1])
due, late = time.monotonic() + period, []
while due < end:
    time.sleep(max(0.0, due - time.monotonic()))
    late.append(time.monotonic() - due)
    due += period
late.sort()
print(json.dumps({"priority": "real-time" if realtime else "normal-priority",
                  "p99_ms": 1000 * late[int(0.99 * len(late))],
                  "max_ms": 1000 * late[-1]}))
"""


class SleepLoopReference:
    """The machine's own floor for the link's 10 ms schedule: a bare loop at the play
    thread's real-time priority that sleeps to each deadline and notes how
    late it woke, run beside the measurement over the same window."""

    def __init__(self, seconds):
        self.process = subprocess.Popen([sys.executable, "-c", _SLEEP_LOOP, str(seconds),
                                         str(FRAME_PERIOD_S)],
                                        stdout=subprocess.PIPE, text=True)

    def result(self):
        output, _ = self.process.communicate(timeout=120)
        return json.loads(output)
