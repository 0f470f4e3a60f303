"""CPU and memory of one process, read from /proc, and small statistics."""

import json
import os
import re
import signal
import subprocess
import sys
import time

from device_link import FRAME_PERIOD_S
# The benchmark scripts take these from here.
from process_usage import cpu_seconds, pss_kib, rss_kib, task_samples  # noqa: F401

# How long a call runs before a measurement window opens on it: past the
# start of its media (DTLS, the first packets, jitter buffers filling).
SETTLE_S = 3.0


class ProcessWindow:
    """What `pid` did between start() and stop(): CPU share of one core (from
    /proc/PID/stat, every thread that ever ran), context switches per second
    (voluntary + involuntary, and the voluntary ones, the wake-ups, apart) and
    all of it by thread name, numbers in a name written as "#" (some programs
    name threads after a session or room: those add up by role). A thread
    that ended inside the window is missing from the switches and the
    threads. Its memory at the end (PSS, RSS), and with `perf_events` what
    perf counted of them over the window (PerfCounters)."""

    def __init__(self, pid, perf_events=()):
        self.pid, self.perf_events = pid, perf_events

    def start(self):
        self.counters = PerfCounters([self.pid], self.perf_events).start() \
            if self.perf_events else None
        self.wall0, self.cpu0 = time.monotonic(), cpu_seconds(self.pid)
        self.tasks0 = task_samples(self.pid)
        return self

    def stop(self):
        """{"cpu": %, "switches_per_s": n, "voluntary_per_s": n, "threads":
        {name: {"threads": count, "cpu": %, "switches_per_s": n, "voluntary_per_s": n}},
        "seconds": window, "pss_kib": n, "rss_kib": n, "counted": {event: count}}"""
        tasks, cpu = task_samples(self.pid), cpu_seconds(self.pid)
        wall = time.monotonic() - self.wall0
        counted = self.counters.stop() if self.counters else {}
        memory = {"pss_kib": pss_kib(self.pid), "rss_kib": rss_kib(self.pid)}
        threads = {}
        for tid, (name, cpu_ns, voluntary, involuntary) in tasks.items():
            _, cpu_ns0, voluntary0, involuntary0 = self.tasks0.get(tid, (name, 0, 0, 0))
            row = threads.setdefault(re.sub(r"\d+", "#", name), {
                "threads": 0, "cpu": 0.0, "switches_per_s": 0.0, "voluntary_per_s": 0.0})
            row["threads"] += 1
            row["cpu"] += 100.0 * (cpu_ns - cpu_ns0) / 1e9 / wall
            row["voluntary_per_s"] += (voluntary - voluntary0) / wall
            row["switches_per_s"] += (voluntary - voluntary0 + involuntary - involuntary0) / wall
        return {"cpu": 100.0 * (cpu - self.cpu0) / wall, "threads": threads,
                "switches_per_s": sum(row["switches_per_s"] for row in threads.values()),
                "voluntary_per_s": sum(row["voluntary_per_s"] for row in threads.values()),
                "seconds": wall, "counted": counted, **memory}


def summed_threads(windows, scale=1.0):
    """The "threads" of several ProcessWindow results added up by name, each
    figure but the count of threads times `scale` (1 / calls: per call)."""
    total = {}
    for threads in windows:
        for name, row in threads.items():
            into = total.setdefault(name, dict.fromkeys(row, 0))
            for key, value in row.items():
                into[key] += value if key == "threads" else value * scale
    return total


def thread_rows(threads):
    """Rows for table() of ProcessWindow's "threads", busiest first."""
    return [[name, row["threads"], row["cpu"], row["switches_per_s"], row["voluntary_per_s"]]
            for name, row in sorted(threads.items(), key=lambda item: -item[1]["cpu"])]


THREAD_HEADERS = ["thread", "threads", "CPU % of one core", "switches/s", "of which voluntary/s"]



# What a CPU counts of a process's work, where the machine lets perf count it:
# fewer machines differ in these than in the share of a core the same work
# takes.
HARDWARE_EVENTS = ("cycles", "instructions")


def _perf_stat_values(stderr):
    """{event: value or None (not counted)} from `perf stat -x,` output."""
    values = {}
    for line in stderr.splitlines():
        fields = line.split(",")
        if len(fields) < 3 or not fields[2]:
            continue
        try:
            values[fields[2]] = float(fields[0])
        except ValueError:  # "<not supported>", "<not counted>"
            values[fields[2]] = None
    return values


def uncountable_events(events=HARDWARE_EVENTS):
    """The events of `events` that perf cannot count on this machine (a
    virtual machine often has no counters to give): all of them when perf
    is missing."""
    try:
        done = subprocess.run(["perf", "stat", "-x,", "-e", ",".join(events), "true"],
                              capture_output=True, text=True, timeout=30)
    except (OSError, subprocess.TimeoutExpired):
        return list(events)
    values = _perf_stat_values(done.stderr)
    return [event for event in events if values.get(event) is None]


class PerfCounters:
    """What `perf stat` counts of `events` in the processes `pids` between
    start() and stop(): {event: count}, a count of None where it counted
    nothing."""

    def __init__(self, pids, events=HARDWARE_EVENTS):
        self.pids, self.events = list(pids), list(events)

    def start(self):
        self.process = subprocess.Popen(
            ["perf", "stat", "-x,", "-e", ",".join(self.events),
             "-p", ",".join(str(pid) for pid in self.pids)],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        return self

    def stop(self):
        self.process.send_signal(signal.SIGINT)
        _, stderr = self.process.communicate(timeout=30)
        values = _perf_stat_values(stderr)
        return {event: values.get(event) for event in self.events}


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
    widths = [max([len(str(h))] + [len(r[i]) for r in cells]) for i, h in enumerate(headers)]
    print("\n" + title)
    print("  ".join(str(h).ljust(w) for h, w in zip(headers, widths)))
    print("  ".join("-" * w for w in widths))
    for row in cells:
        print("  ".join(c.ljust(w) for c, w in zip(row, widths)))


def cpu_model():
    with open("/proc/cpuinfo") as cpuinfo:
        for line in cpuinfo:
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    return "unknown CPU"


def print_load():
    """Other work on the machine moves every figure; say how much there was."""
    print("machine: %s, %d cores, load average %.1f / %.1f / %.1f (1 / 5 / 15 min)"
          % ((cpu_model(), os.cpu_count()) + os.getloadavg()))


_SLEEP_LOOP = r"""
import json, os, sys, time
try:
    os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(98))
    realtime = True
except OSError:  # not root: the loop runs as the bridge's thread would then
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
