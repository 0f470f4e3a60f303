#!/usr/bin/python3
"""scripts/demo.sh as a user runs it, and its Ctrl-C.

The demo runs in a network namespace of the test's own (with a veth link, so
that it has the non-loopback interface it needs), with the programs already
built. The test waits until peergate is ready for the demo call, checks the
page and the call row, then sends SIGINT to the demo's whole process group,
as Ctrl-C in a terminal does, and checks that nothing of it is left.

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


class DemoTest(unittest.TestCase):
    def test_demo_gets_ready_and_ctrl_c_leaves_nothing_running(self):
        with NamespacePair(salt=7) as ns, tempfile.TemporaryDirectory() as state:
            env = dict(os.environ, PEERGATE_SKIP_INSTALL="1", PEERGATE_SKIP_BUILD="1",
                       PEERGATE_BUILD_DIR=BUILD_DIR, DEMO_DIR=state)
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
