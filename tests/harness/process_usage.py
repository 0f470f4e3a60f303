"""CPU time, resident memory and per-thread wake-ups of a running process,
read from /proc."""

import os

_TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """User plus system CPU time of every thread of `pid` so far."""
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / _TICKS


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def pss_kib(pid):
    """The proportional set size of `pid`: its private pages, and its share of
    each page it maps together with other processes (the code of a program
    that runs eight times counts an eighth in each)."""
    with open("/proc/%d/smaps_rollup" % pid) as rollup:
        for line in rollup:
            if line.startswith("Pss:"):
                return int(line.split()[1])
    return 0


def _task_sample(pid, tid):
    """(name, CPU ns, voluntary and involuntary context switches) of one
    thread so far, or None if it ended.

    CPU from schedstat (nanoseconds, not the 10 ms ticks of stat). A
    voluntary switch is a wait that a wake-up ends; an involuntary one a
    preemption (on a veth or loopback link often by the peer that the
    thread's own send just woke on the same core)."""
    base = "/proc/%d/task/%s/" % (pid, tid)
    try:
        with open(base + "comm") as comm, open(base + "schedstat") as schedstat, \
                open(base + "status") as status:
            name, text = comm.read().strip(), status.read()
            cpu_ns = int(schedstat.read().split()[0])
    except (FileNotFoundError, ProcessLookupError):
        return None
    counts = dict(line.split(":", 1) for line in text.splitlines()
                  if line.startswith(("voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:")))
    return (name, cpu_ns, int(counts["voluntary_ctxt_switches"]),
            int(counts["nonvoluntary_ctxt_switches"]))


def task_samples(pid):
    """{thread id: (name, CPU ns, voluntary, involuntary switches)} of every
    thread of `pid` now."""
    samples = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        sample = _task_sample(pid, tid)
        if sample is not None:
            samples[tid] = sample
    return samples


def open_descriptors(pid):
    """How many descriptors `pid` holds open."""
    return len(os.listdir("/proc/%d/fd" % pid))
