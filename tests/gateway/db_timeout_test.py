"""A database host that stops answering: peergate waits for it no longer than
PEERGATE_DB_TIMEOUT, at start-up and during a call, and says so.

The gateway runs in a network namespace of the test's own and reaches the
database through the other side of the namespace pair, where a forwarder
leads to the throwaway server; a rule in the gateway's namespace then drops
every packet to that address, so that no connection is refused: they wait.

    /usr/bin/python3 db_timeout_test.py PEERGATE_BINARY [unittest args]
"""

import os
import shutil
import subprocess
import tempfile
import time
import unittest

from calldb import CallDatabase
from gateway import assert_no_sanitizer_report, binary_from_command_line, free_port_pair
from log_lines import GATEWAY, gateway_texts
from netns import NamespacePair
from packet_drop import drop_packets_to
from tcp_forwarder import TcpForwarder
from tlscert import make_certificate

BINARY = None
TIMEOUT_S = 2
DB_PORT = 3306
# Start-up and teardown of the process around the wait.
SLACK_S = 1.5


class DatabaseTimeoutTest(unittest.TestCase):

    def setUp(self):
        self.workdir = tempfile.mkdtemp(prefix="peergate-dbtimeout-")
        self.cert, self.key = make_certificate(self.workdir)
        self.ws_port, self.audio_port = free_port_pair()
        self.db = CallDatabase("gwtimeout_%d_%s" % (os.getpid(), self._testMethodName[-20:]))
        self.db.create(self.audio_port, self.ws_port, "198.18.0.2")
        self.namespaces = NamespacePair(salt=3).__enter__()

    def tearDown(self):
        self.namespaces.remove()
        self.db.drop()
        shutil.rmtree(self.workdir, ignore_errors=True)

    def start_gateway(self, log):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
               "PEERGATE_TLS_CERT": self.cert, "PEERGATE_TLS_KEY": self.key}
        env.update(self.db.gateway_env())
        env.update({"PEERGATE_DB_HOST": self.namespaces.device_ip,
                    "PEERGATE_DB_PORT": str(DB_PORT),
                    "PEERGATE_DB_TIMEOUT": str(TIMEOUT_S)})
        if log:
            env["PEERGATE_LOG"] = log
        return subprocess.Popen(
            [BINARY, str(self.db.call_id)], env=env, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            preexec_fn=self.namespaces.join_in_child(self.namespaces.gateway_ns))

    def finish(self, process, within):
        try:
            out, err = process.communicate(timeout=within)
        except subprocess.TimeoutExpired:
            process.kill()
            out, err = process.communicate()
            self.fail("peergate still waited after %.1f s:\n%s" % (within, err.decode()))
        assert_no_sanitizer_report(err.decode(errors="replace"))
        self.assertEqual(process.returncode, 0)
        return out.decode(), err.decode()

    def test_connect_to_a_silent_host_ends_within_the_timeout(self):
        drop_packets_to(self.namespaces.gateway_ns, self.namespaces.device_ip)
        started = time.monotonic()
        # PEERGATE_LOG unset: the line comes all the same.
        out, err = self.finish(self.start_gateway(log=None), TIMEOUT_S + SLACK_S)
        waited = time.monotonic() - started
        self.assertGreaterEqual(waited, TIMEOUT_S - 0.1)
        self.assertEqual(out, "")
        lines = err.splitlines()
        self.assertEqual(len(lines), 1, err)
        where = "%s%d: cannot connect to the database at %s:%d: " % (
            GATEWAY.kStartupFailure, self.db.call_id, self.namespaces.device_ip, DB_PORT)
        self.assertTrue(lines[0].startswith(where), lines[0])
        self.assertIn("PEERGATE_DB_TIMEOUT (%d s)" % TIMEOUT_S, lines[0])
        self.assertEqual(self.db.status_writes(), [])

    def test_status_write_to_a_silent_host_ends_the_call_within_the_timeout(self):
        server = ("127.0.0.1", int(os.environ["PEERGATE_DB_PORT"]))
        with TcpForwarder(self.namespaces, self.namespaces.device_ns, self.namespaces.device_ip,
                          DB_PORT, server):
            process = self.start_gateway(log="error")
            try:
                ready_at = self.db.wait_for_write("ready", 10)
            except AssertionError:
                process.kill()
                raise AssertionError(process.communicate()[1].decode())
            drop_packets_to(self.namespaces.gateway_ns, self.namespaces.device_ip)
            # The refresh is due 5 s after 'ready'; its statement may wait
            # no longer than the timeout.
            refresh_due = ready_at + 5.0
            _, err = self.finish(process, max(0.0, refresh_due - time.time()) + TIMEOUT_S + SLACK_S)
            ended = time.time()
        print("the refresh held the loop about %.1f s" % (ended - refresh_due))
        self.assertLess(ended - refresh_due, TIMEOUT_S + SLACK_S)
        texts = gateway_texts(err)
        self.assertTrue(any(text.startswith(GATEWAY.kQueryFailed) for text in texts), err)
        self.assertEqual(texts[-1], GATEWAY.kUpdateCallInfoFailed)
        self.assertEqual([status for status, _ in self.db.status_writes()], ["ready"])


if __name__ == "__main__":
    BINARY = binary_from_command_line("db_timeout_test.py")
    unittest.main()
