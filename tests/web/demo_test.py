#!/usr/bin/python3
"""scripts/demo.sh as a user runs it, and its Ctrl-C; and the demo's words
when it cannot run a call.

The demo runs in a network namespace of the test's own (with a veth link, so
that it has the non-loopback interface it needs), with the programs already
built. The test waits until peergate is ready for the demo call, checks the
page and the call row, then sends SIGINT to the demo's whole process group,
as Ctrl-C in a terminal does, and checks that nothing of it is left. Helpers
that fail to start are stand-ins that fail as the real ones would, put where
the demo looks for them.

usage: demo_test.py BUILD_DIR
"""
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

from netns import NamespacePair

# The top of this source tree, where scripts/demo.sh is.
ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

BUILD_DIR = None


def processes_in_group(pgid):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                command = f.read().replace(b"\0", b" ").decode(errors="replace")
        except OSError:
            continue  # it ended meanwhile
        if int(fields[2]) == pgid and fields[0] != "Z":
            found.append("%s %s" % (entry, command))
    return found


def stand_in(path, text):
    """An executable at `path` that prints `text` on standard error and fails."""
    with open(path, "w") as script:
        script.write("#!/bin/sh\necho '%s' >&2\nexit 1\n" % text)
    os.chmod(path, 0o755)


class DemoTest(unittest.TestCase):
    def run_demo_to_its_end(self, ns, state, timeout, changes=None, umask=-1):
        """Runs the demo in the gateway namespace until it exits by itself."""
        env = dict(os.environ, PEERGATE_SKIP_INSTALL="1", PEERGATE_SKIP_BUILD="1",
                   PEERGATE_BUILD_DIR=BUILD_DIR, DEMO_DIR=state)
        env.update(changes or {})
        done = subprocess.run(
            ns.exec_prefix(ns.gateway_ns) + [os.path.join(ROOT, "scripts", "demo.sh")],
            env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout, umask=umask)
        return done.returncode, (done.stdout + done.stderr).decode(errors="replace")

    def test_machine_without_a_network_interface_is_told_before_the_call(self):
        with NamespacePair(salt=8) as ns, tempfile.TemporaryDirectory() as state:
            subprocess.run(["ip", "-n", ns.gateway_ns, "link", "del", "veth0"], check=True)
            code, output = self.run_demo_to_its_end(ns, state, 30)
        self.assertEqual(code, 1, output)
        self.assertIn("no network interface but loopback", output)
        self.assertNotIn("is waiting for the browser", output)

    def test_build_keeps_the_callers_umask(self):
        """The secrets' umask applies to the demo's state, not to the build
        tree, which the tests run programs from as another user."""
        with NamespacePair(salt=8) as ns, tempfile.TemporaryDirectory() as state:
            stubs = os.path.join(state, "stubs")
            os.makedirs(stubs)
            umasks = os.path.join(state, "umasks")
            with open(os.path.join(stubs, "cmake"), "w") as cmake:
                cmake.write("#!/bin/sh\numask >> '%s'\n" % umasks)
            os.chmod(os.path.join(stubs, "cmake"), 0o755)
            # No interface but loopback: the demo stops right after the build.
            subprocess.run(["ip", "-n", ns.gateway_ns, "link", "del", "veth0"], check=True)
            code, output = self.run_demo_to_its_end(
                ns, os.path.join(state, "demo"), 30,
                {"PEERGATE_SKIP_BUILD": "0",
                 "PATH": stubs + ":" + os.environ.get("PATH", "/usr/bin:/bin")},
                umask=0o022)
            self.assertEqual(code, 1, output)
            self.assertIn("no network interface but loopback", output)
            with open(umasks) as lines:
                self.assertEqual(lines.read().split(), ["0022", "0022"])

    def test_helper_that_does_not_start_shows_its_log_and_what_to_do(self):
        programs = {"peergate": "gateway/peergate", "devicesim": "tools/devicesim/devicesim",
                    "morvadump": "tools/morvadump/morvadump"}
        cases = [
            ("MariaDB", "mariadb-install-db", "stub: cannot create the data directory",
             "the throwaway MariaDB did not start"),
            ("device simulator", "devicesim", "devicesim: stub: cannot bind 127.0.0.2",
             "the device simulator did not start"),
            ("peergate", "peergate", "peergate: call 1: stub: cannot use PEERGATE_TLS_KEY",
             "peergate did not start"),
        ]
        for name, failing, line, verdict in cases:
            with self.subTest(name), NamespacePair(salt=9) as ns, \
                    tempfile.TemporaryDirectory() as state:
                build = os.path.join(state, "build")
                stubs = os.path.join(state, "stubs")
                os.makedirs(stubs)
                for program, path in programs.items():
                    os.makedirs(os.path.dirname(os.path.join(build, path)), exist_ok=True)
                    if program == failing:
                        stand_in(os.path.join(build, path), line)
                    else:
                        os.symlink(os.path.join(BUILD_DIR, path), os.path.join(build, path))
                env = {"PEERGATE_BUILD_DIR": build}
                if failing == "mariadb-install-db":
                    stand_in(os.path.join(stubs, failing), line)
                    env["PATH"] = stubs + ":" + os.environ.get("PATH", "/usr/bin:/bin")
                code, output = self.run_demo_to_its_end(ns, os.path.join(state, "demo"), 60, env)
                self.assertEqual(code, 1, output)
                self.assertIn(line, output)
                self.assertIn("demo: " + verdict + ": ", output)
                self.assertIn("everything stopped", output)

    def test_demo_gets_ready_and_ctrl_c_leaves_nothing_running(self):
        with NamespacePair(salt=7) as ns, tempfile.TemporaryDirectory() as state:
            # A bad device link too: the simulator must start with what the
            # demo passes it.
            env = dict(os.environ, PEERGATE_SKIP_INSTALL="1", PEERGATE_SKIP_BUILD="1",
                       PEERGATE_BUILD_DIR=BUILD_DIR, DEMO_DIR=state, DEMO_DEVICE_LOSS="5",
                       DEMO_DEVICE_JITTER="15")
            output_path = os.path.join(state, "demo.out")
            with open(output_path, "wb") as output:
                demo = subprocess.Popen(
                    ns.exec_prefix(ns.gateway_ns) + [os.path.join(ROOT, "scripts", "demo.sh")],
                    env=env, stdin=subprocess.DEVNULL, stdout=output, stderr=output,
                    start_new_session=True)
            try:
                self.wait_for_output(output_path, "is waiting for the browser", 60)
                with ns.entered(ns.gateway_ns):
                    with urllib.request.urlopen("http://127.0.0.1:8080/index.html") as page:
                        self.assertIn(b"client.js", page.read())
                deadline = time.monotonic() + 10
                while self.call_row(ns, state) != ["active", "ready"]:
                    self.assertLess(time.monotonic(), deadline, self.call_row(ns, state))
                    time.sleep(0.1)
                text = self.read(output_path)
                self.assertIn("open https://localhost:8443/ once", text)
                self.assertIn("morvadump -i lo -p 8208", text)
                self.assertIn("http://localhost:8080/index.html?ws=wss://localhost:8443/", text)
                self.check_secrets_kept(ns, state, text)

                os.killpg(demo.pid, signal.SIGINT)
                self.assertEqual(demo.wait(30), 130, self.read(output_path))
                self.assertIn("everything stopped", self.read(output_path))
                self.assertEqual(processes_in_group(demo.pid), [])
            finally:
                if demo.poll() is None or processes_in_group(demo.pid):
                    os.killpg(demo.pid, signal.SIGKILL)
                    demo.wait()

    def read(self, path):
        with open(path, "rb") as f:
            return f.read().decode(errors="replace")

    def wait_for_output(self, path, text, timeout):
        deadline = time.monotonic() + timeout
        while text not in self.read(path):
            if time.monotonic() > deadline:
                self.fail("the demo never printed %r:\n%s" % (text, self.read(path)))
            time.sleep(0.2)

    def check_secrets_kept(self, ns, state, text):
        """Files holding secrets are the owner's only, the database socket
        sits in a directory nobody else may enter, root needs its password,
        and the page's link carries a call token."""
        for secret in (("tls", "key.pem"), ("db", "env"), ("db", "root.cnf"),
                       ("signalling.secret",)):
            path = os.path.join(state, *secret)
            self.assertEqual(os.stat(path).st_mode & 0o777, 0o600, path)
        self.assertEqual(os.stat(os.path.join(state, "db", "run")).st_mode & 0o777, 0o700)
        for address in (["--socket=" + os.path.join(state, "db", "run", "mysqld.sock")],
                        ["--host=127.0.0.1", "--port=" + self.database_port(state)]):
            done = subprocess.run(
                ns.exec_prefix(ns.gateway_ns) + ["mariadb", "--no-defaults", *address, "-uroot",
                                                 "-e", "SELECT 1;"],
                capture_output=True, text=True)
            self.assertNotEqual(done.returncode, 0, address)
            self.assertIn("Access denied", done.stderr)
        self.assertRegex(text, r"index\.html\?ws=wss://localhost:8443/&expires=\d+&token=[\w-]{43}")

    def database_port(self, state):
        with open(os.path.join(state, "db", "env")) as env:
            for line in env:
                if line.startswith("export PEERGATE_DB_PORT="):
                    return line.split("=", 1)[1].strip().strip("'")
        self.fail("no port in the demo's database env file")

    def call_row(self, ns, state):
        done = subprocess.run(
            ns.exec_prefix(ns.gateway_ns) + [
                "mariadb", "--defaults-file=" + os.path.join(state, "db", "root.cnf"),
                "-N", "-B", "tovo", "-e",
                "SELECT status, webrtcStatus FROM IpCall WHERE id = 1;"],
            capture_output=True, text=True, check=True)
        return done.stdout.split()


if __name__ == "__main__":
    BUILD_DIR = sys.argv.pop(1)
    unittest.main()
