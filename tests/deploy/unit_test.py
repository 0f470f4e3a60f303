"""The systemd unit template deploy/peergate@.service.in: systemd accepts it,
its exposure stays low, and a real call works inside the sandbox it builds.

The test machine runs no service manager, so the call runs in the same
restrictions built by hand (tests/harness/unit_sandbox.py): read-only
system, a /proc of its own, an unprivileged user with only the unit's
CAP_SYS_NICE, and the unit's system-call filter, address families, namespace
and write-execute restrictions as one seccomp filter that kills on any call
it does not allow. The call must carry audio both ways and the bridge's
threads must get real-time priority.

    /usr/bin/python3 unit_test.py [unittest args]     (PEERGATE_BINARY set)
"""

import asyncio
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

import numpy

from aiortc_peer import AiortcCaller
from callsetup import CallSetup
from device import DeviceSimulator, read_frames
from device_link import DATAGRAM_BYTES
from log_lines import BRIDGE
from tcp_forwarder import TcpForwarder
import call_checks

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
UNIT_TEMPLATE = os.path.join(ROOT, "deploy", "peergate@.service.in")
SANDBOX = os.path.join(ROOT, "tests", "harness", "unit_sandbox.py")
DEVICE_STREAM = os.path.join(ROOT, "tests", "data", "celt081", "streams", "sine1k_m6.a.bit")
MAX_EXPOSURE = 3.0
SCHED_FIFO = 1
CAP_SYS_NICE = 23
SIGSYS = 31
DB_PORT_IN_NAMESPACE = 3306


def instance_unit(directory, binary):
    """The template as an instance file, running `binary`."""
    with open(UNIT_TEMPLATE, encoding="utf-8") as template:
        text = template.read()
    text = text.replace("@CMAKE_INSTALL_FULL_BINDIR@/peergate", binary)
    path = os.path.join(directory, "peergate@42.service")
    with open(path, "w", encoding="utf-8") as unit:
        unit.write(text)
    return path, text


def thread_policies(pid):
    """Scheduling policy of each thread of `pid`, by thread name."""
    policies = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, tid)) as comm:
                name = comm.read().strip()
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue  # ended meanwhile
        policies[name] = int(fields[38])  # field 41 of stat: policy
    return policies


class UnitTest(unittest.TestCase):

    def setUp(self):
        self.workdir = tempfile.mkdtemp(prefix="peergate-unit-")
        self.binary = os.environ["PEERGATE_BINARY"]

    def tearDown(self):
        shutil.rmtree(self.workdir, ignore_errors=True)

    def test_systemd_accepts_the_unit_and_rates_it_low(self):
        path, text = instance_unit(self.workdir, self.binary)
        # A template the call-control system starts: nothing starts it at boot.
        self.assertNotRegex(text, r"(?m)^\[Install\]")
        verify = subprocess.run(["systemd-analyze", "verify", "--man=no", path],
                                capture_output=True, text=True)
        self.assertEqual((verify.returncode, verify.stdout, verify.stderr), (0, "", ""))
        security = subprocess.run(["systemd-analyze", "security", "--offline=yes", path],
                                  capture_output=True, text=True)
        match = re.search(r"Overall exposure level for peergate@42.service: ([0-9.]+)",
                          security.stdout)
        self.assertIsNotNone(match, security.stdout + security.stderr)
        print("exposure %s" % match.group(1))
        self.assertLessEqual(float(match.group(1)), MAX_EXPOSURE, security.stdout)

    def test_sandbox_kills_what_the_unit_denies(self):
        unit, _ = instance_unit(self.workdir, self.binary)
        os.chmod(self.workdir, 0o755)
        allowed = subprocess.run([SANDBOX, unit, "/usr/bin/true"], capture_output=True)
        self.assertEqual(allowed.returncode, 0, allowed.stderr)
        # RestrictNamespaces=yes: a new namespace is not to be had.
        denied = subprocess.run([SANDBOX, unit, "/usr/bin/unshare", "--uts", "true"],
                                capture_output=True)
        self.assertEqual(denied.returncode, -SIGSYS, denied.stderr)

    def test_call_in_the_units_sandbox_carries_audio_at_realtime_priority(self):
        unit, _ = instance_unit(self.workdir, self.binary)
        os.chmod(self.workdir, 0o755)
        server = ("127.0.0.1", int(os.environ["PEERGATE_DB_PORT"]))
        # The service user cannot reach the test server's socket; over TCP
        # through the gateway's namespace it can.
        with CallSetup("unit_sandbox", extra_env={
                "PEERGATE_DB_HOST": "127.0.0.1",
                "PEERGATE_DB_PORT": str(DB_PORT_IN_NAMESPACE)}) as setup:
            os.chmod(setup.workdir, 0o755)
            os.chmod(setup.key, 0o644)
            setup.adopt(TcpForwarder(setup.namespaces, setup.namespaces.gateway_ns,
                                     "127.0.0.1", DB_PORT_IN_NAMESPACE, server))
            device = DeviceSimulator(setup.namespaces, setup.audio_port)
            device.send_frames(read_frames(DEVICE_STREAM))
            setup.adopt(device)
            setup.gateway.prefix = [SANDBOX, unit]
            asyncio.run(self.call(setup, device))

    async def call(self, setup, device):
        setup.gateway.start()
        caller = AiortcCaller(setup.ws_url)
        try:
            try:
                await asyncio.to_thread(setup.db.wait_for_write, "ready", 10)
            except AssertionError as error:
                raise AssertionError("%s\n%s" % (error, setup.gateway.log_tail()))
            await caller.connect()
            await caller.offer()
            await caller.wait_ice_connected(15)
            await asyncio.to_thread(setup.db.wait_for_write, "running", 5)
            await asyncio.sleep(3)
            window_end = time.time()
            from_gateway = [payload for _, payload in
                            device.datagrams_between(window_end - 2, window_end)]
            self.assertGreater(len(from_gateway), 150, "datagrams to the device in 2 s")
            self.assertEqual({len(payload) for payload in from_gateway}, {DATAGRAM_BYTES})
            heard = numpy.concatenate(list(caller.remote_pcm)).astype(float)
            self.assertGreater(numpy.sqrt(numpy.mean(heard ** 2)), 1000,
                               "the device's tone at the caller")
            pid = setup.gateway.process.pid
            with open("/proc/%d/status" % pid) as status:
                fields = dict(line.rstrip("\n").split(":\t", 1) for line in status
                              if ":\t" in line)
            self.assertNotEqual(fields["Uid"].split()[0], "0")
            self.assertEqual((fields["Seccomp"], fields["NoNewPrivs"]), ("2", "1"))
            self.assertEqual(int(fields["CapEff"], 16), 1 << CAP_SYS_NICE)
            self.assertEqual(int(fields["CapBnd"], 16), 1 << CAP_SYS_NICE)
            policies = thread_policies(pid)
            self.assertEqual(policies.get("device_audio"), SCHED_FIFO, policies)
            await asyncio.to_thread(call_checks.end_by_status_idle, setup)
        finally:
            await caller.close()
        log = setup.gateway.log()
        self.assertNotIn(BRIDGE.kRealtimePriorityRefused, log)
        self.assertNotIn("Fatal error", log)


if __name__ == "__main__":
    unittest.main()
