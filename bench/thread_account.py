#!/usr/bin/python3
"""Where each of peergate's threads spends its time during a call, on the
machine as it is and kept busy: the share of each thread's CPU by what it
was doing (sampled by perf), its wake-ups, preemptions and migrations, and
what a wake-up costs it.

  sudo -E env PYTHONPATH=tests/harness /usr/bin/python3 bench/thread_account.py
      [--calls 1] [--seconds 20] [--loads quiet busy] [--frequency 999]
      [--keep DIR]

Needs what bench/capacity.py needs and perf (Debian's linux-perf). The calls
are janus_compare.py's: Chromium with speech, the device simulator sending
the same speech. Over the window, perf samples the gateways' threads on the
cpu-clock event (a software timer: it needs no hardware counters) with
their call stacks (DWARF unwinding, so that the media library's code, built
without frame pointers, shows where it is), and counts each thread's
migrations between cores. Each sample is put in one part of the work by
its stack (PARTS); a thread's figure for a part is its share of the
thread's samples times the thread's CPU over the window (from
/proc/PID/task, as procstat measures it), in % of one core per call. The
sampling costs the threads a little of their own, which shows in their CPU
beside the other scripts' figures. --keep DIR keeps perf's data.
"""

import argparse
import collections
import os
import re
import shutil
import subprocess
import tempfile

from capacity import run_round
from janus_compare import machine_load
from procstat import median, print_load, summed_threads, table

# What a sample's stack says the thread was doing, in the order the parts
# are tried. A kernel sample counts for the system call it is in (waits,
# sends, receives) or as other kernel work; a sample in user code for the
# first of the user parts that one of its frames, from the innermost out,
# matches, so that the allocator or the codec called from the engine counts
# as itself.
KERNEL_PARTS = [
    ("waits and wake-ups (kernel)", r"^(epoll_wait|epoll_pwait|ppoll|poll|select|pselect6|"
                                    r"clock_nanosleep|nanosleep|futex|restart_syscall)$"),
    ("sends (kernel, the peer's receive on the veth link too)",
     r"^(sendto|sendmsg|sendmmsg|write|writev)$"),
    ("receives (kernel)", r"^(recvfrom|recvmsg|recvmmsg|read|readv)$"),
]
USER_PARTS = [
    ("memory allocation", r"^(malloc|free|calloc|realloc|cfree|_int_malloc|_int_free|"
                          r"malloc_consolidate|tcache_get|operator new|operator delete)"),
    ("the link's codec (CELT 0.8.1)", r"^celt081::|^device_link::Frame"),
    ("Opus encode", r"^opus_encode|^webrtc::LowDelayOpusEncoder"),
    ("Opus decode", r"^opus_decode|^webrtc::AudioDecoderOpus|^WebRtcOpus_Decode"),
    ("SRTP", r"^srtp_|^EVP_|^cricket::SrtpSession|^srtp_crypto::|^PK11_"),
    ("engine playout (NetEq, mixer)", r"^webrtc::(NetEq|AudioMixer|DecisionLogic|"
                                      r"AudioMultiVector|AudioVector|SyncBuffer|Expand|Merge|"
                                      r"acm2::AcmReceiver|AudioDeviceBuffer::RequestPlayoutData|"
                                      r"AudioTransportImpl::NeedMorePlayData)"),
    ("engine capture (the encoder's pipeline)",
     r"^webrtc::(AudioTransportImpl::(RecordedDataIsAvailable|SendProcessedData)|"
     r"AudioDeviceBuffer::DeliverRecordedData|internal::AudioSendStream|voe::|"
     r"AudioCodingModule|\(anonymous namespace\)::AudioCodingModuleImpl|RTPSenderAudio|"
     r"RTPSender::)"),
    ("RTP send path (pacer, egress)", r"^webrtc::(TaskQueuePacedSender|PacingController|"
                                      r"PacketRouter|ModuleRtpRtcpImpl2::TrySendPacket|"
                                      r"RtpSenderEgress|RtpPacketHistory)"),
    ("RTP and RTCP receive path", r"^(webrtc::(internal::Call::Deliver|RtpTransport::|"
                                  r"SrtpTransport::OnRtp|RtpDemuxer|ModuleRtpRtcpImpl2::"
                                  r"IncomingRtcp|RTCPReceiver|ReceiveStatistics)|"
                                  r"cricket::(WebRtcVoiceMediaChannel::OnPacketReceived|"
                                  r"BaseChannel::OnRtpPacket))"),
    ("ICE, DTLS and sockets", r"^(cricket::(P2PTransportChannel|Connection|UDPPort|"
                              r"StunRequest|DtlsTransport|Port::)|rtc::(AsyncUDPSocket|"
                              r"PhysicalSocket|SocketDispatcher|OpenSSLStreamAdapter)|"
                              r"peergate::(GatedPacketSocket|IceSourceGate))"),
    ("task queues and the thread's loop", r"^(rtc::Thread::|webrtc::(\(anonymous namespace\)::"
                                          r"RepeatingTask|PendingTaskSafetyFlag)|"
                                          r"rtc::PhysicalSocketServer|peergate::"
                                          r"MediaThreadSocketServer|CallingThreadTaskQueue)"),
    ("the bridge's own (schedule, queue, link)", r"^webrtc::(DeviceLoop|DevicePlayout|"
                                                 r"DeviceCapture|CaptureClock|"
                                                 r"ArrivalGapDetector|LinkReceiver|"
                                                 r"LinkSender|EngineAudioBuffer|DeviceClock|"
                                                 r"SpawnDeviceThread)"),
]
OTHER_KERNEL = "other kernel work (interrupts, faults, the wake-up pipe)"
OTHER_USER = "other code"
UNWOUND = "stack not unwound (no symbols)"


def classify(frames):
    """The part of one sample: `frames` [(symbol, object file)], innermost
    first."""
    if not frames:
        return UNWOUND
    if frames[0][1] == "[kernel.kallsyms]":
        for symbol, _ in frames:
            call = re.match(r"__(?:x64|se)_sys_(\w+)", symbol)
            if call:
                for part, pattern in KERNEL_PARTS:
                    if re.search(pattern, call.group(1)):
                        return part
                return OTHER_KERNEL
        return OTHER_KERNEL
    for symbol, library in frames:
        if library.startswith("libopus"):
            stack = " ".join(s for s, _ in frames)
            return "Opus encode" if "opus_encode" in stack else "Opus decode"
        for part, pattern in USER_PARTS:
            if re.search(pattern, symbol):
                return part
    return OTHER_USER


def read_samples(data):
    """{thread name: Counter(part: samples)} from a perf.data file."""
    script = subprocess.run(["perf", "script", "-i", data, "-F", "comm,ip,sym,dso"],
                            capture_output=True, text=True, check=True).stdout
    parts = collections.defaultdict(collections.Counter)
    for block in script.split("\n\n"):
        lines = [line for line in block.splitlines() if line.strip()]
        if not lines:
            continue
        thread = lines[0].split()[0]
        frames = []
        for line in lines[1:]:
            frame = re.match(r"\s*[0-9a-f]+\s+(.*?)\s+\(([^)]*)\)$", line)
            if frame:
                symbol = frame.group(1).split("+0x")[0]
                if symbol != "[unknown]":
                    frames.append((symbol, os.path.basename(frame.group(2))))
        parts[thread][classify(frames)] += 1
    return parts


def read_migrations(path):
    """{thread name: migrations} from `perf stat --per-thread -x,` output."""
    migrations = collections.Counter()
    with open(path) as stat:
        for line in stat:
            fields = line.strip().split(",")
            if len(fields) > 3 and fields[3] == "cpu-migrations":
                name = fields[0].rsplit("-", 1)[0]
                try:
                    migrations[name] += float(fields[1])
                except ValueError:
                    pass
    return migrations


class Attached:
    """perf record and perf stat on the gateways for one window."""

    def __init__(self, workdir, frequency, pids, seconds):
        self.data, self.stat = os.path.join(workdir, "perf.data"), os.path.join(workdir, "stat")
        pid_list = ",".join(str(pid) for pid in pids)
        self.processes = [
            subprocess.Popen(["perf", "record", "-q", "-e", "cpu-clock", "-F", str(frequency),
                              "--call-graph", "dwarf,16384", "-p", pid_list, "-o", self.data,
                              "--", "sleep", str(seconds)],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL),
            subprocess.Popen(["perf", "stat", "--per-thread", "-x,", "-e", "cpu-migrations",
                              "-p", pid_list, "-o", self.stat, "--", "sleep", str(seconds)],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)]

    def wait(self):
        for process in self.processes:
            process.wait(120)


def account(calls, seconds, frequency, workdir):
    """One window of `calls` calls: ({thread: per-call figures}, samples)."""
    attached = []

    def attach(pids, window):
        attached.append(Attached(workdir, frequency, pids, window))
        return attached[0]

    results, _ = run_round(calls, seconds, peer="chromium", signal="speech", during=attach)
    threads = summed_threads((r["threads"] for r in results), 1.0 / calls)
    parts = read_samples(attached[0].data)
    migrations = read_migrations(attached[0].stat)
    figures = {}
    for name, row in threads.items():
        samples = sum(parts.get(name, {}).values())
        if row["cpu"] < 0.05 or samples == 0:
            continue
        wakeups = row["voluntary_per_s"]
        figures[name] = {
            "cpu": row["cpu"], "wakeups": wakeups,
            "preemptions": row["switches_per_s"] - wakeups,
            "migrations": migrations.get(name, 0.0) / seconds / calls,
            "us_per_wakeup": 1e4 * row["cpu"] / wakeups if wakeups else float("nan"),
            "parts": {part: row["cpu"] * count / samples for part, count in parts[name].items()},
            "samples": samples}
    return figures, median([r["cpu"] for r in results])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--calls", type=int, default=1)
    parser.add_argument("--seconds", type=float, default=20.0)
    parser.add_argument("--loads", nargs="+", choices=["quiet", "busy"], default=["quiet", "busy"])
    parser.add_argument("--frequency", type=int, default=999)
    parser.add_argument("--keep", metavar="DIR")
    options = parser.parse_args()
    print_load()
    accounts = {}
    for load in options.loads:
        workdir = tempfile.mkdtemp(prefix="peergate-account-")
        try:
            with machine_load(load):
                accounts[load] = account(options.calls, options.seconds, options.frequency,
                                         workdir)
            if options.keep:
                shutil.copytree(workdir, os.path.join(options.keep, load), dirs_exist_ok=True)
        finally:
            shutil.rmtree(workdir, ignore_errors=True)
    loads = list(accounts)
    names = sorted({name for figures, _ in accounts.values() for name in figures},
                   key=lambda name: -accounts[loads[0]][0].get(name, {}).get("cpu", 0))
    rows = []
    for name in names:
        for load in loads:
            f = accounts[load][0].get(name)
            if f:
                rows.append([name, load, f["cpu"], f["wakeups"], f["preemptions"],
                             f["migrations"], f["us_per_wakeup"], f["samples"]])
    table("each thread per call, %d call(s), %.0f s windows: %% of one core, per second "
          "(wake-ups: voluntary switches; preemptions: the rest), CPU per wake-up"
          % (options.calls, options.seconds), rows,
          ["thread", "load", "CPU %", "wake-ups/s", "preemptions/s", "migrations/s",
           "us/wake-up", "samples"])
    for name in names:
        parts = sorted({part for load in loads
                        for part in accounts[load][0].get(name, {}).get("parts", {})},
                       key=lambda part: -accounts[loads[0]][0].get(name, {})
                       .get("parts", {}).get(part, 0))
        rows = [[part] + [accounts[load][0].get(name, {}).get("parts", {}).get(part, 0.0)
                          for load in loads] for part in parts]
        table("%s: %% of one core per call by part of its work" % name, rows,
              ["part"] + loads)
    print_load()


if __name__ == "__main__":
    main()
