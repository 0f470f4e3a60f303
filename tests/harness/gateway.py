"""Runs one peergate process for a test call inside the gateway namespace."""

import os
import re
import resource
import signal
import socket
import subprocess
import sys
import time

import child_process
from calldb import NO_SERVER, server_configured
from run_test import exit_skipped

# How long a stopped gateway may take to end the call and exit; the
# sanitizer build's leak check runs in that time too.
STOP_GRACE_S = 20
# The first line of each report of AddressSanitizer, LeakSanitizer and
# UBSan, which write them to standard error.
_SANITIZER_REPORT = re.compile(r"^==\d+==ERROR: \w+Sanitizer|: runtime error: ", re.M)


def assert_no_sanitizer_report(stderr, what="peergate"):
    """Fails with the report when `stderr`, a gateway's standard error, holds
    one: the sanitizer build's findings would otherwise pass unseen where
    the test looks at nothing but the gateway's lines and status."""
    found = _SANITIZER_REPORT.search(stderr)
    if found:
        raise AssertionError("%s's standard error holds a sanitizer report:\n%s"
                             % (what, stderr[max(0, found.start() - 200):found.start() + 6000]))


def binary_from_command_line(script):
    """Takes PEERGATE_BINARY off sys.argv for a test script run as
    `script PEERGATE_BINARY [unittest args]`; exits (as skipped) when no
    test database server is configured."""
    if len(sys.argv) < 2 or not os.access(sys.argv[1], os.X_OK):
        sys.exit("usage: %s PEERGATE_BINARY [unittest args]" % script)
    binary = sys.argv.pop(1)
    if not server_configured():
        exit_skipped(script, NO_SERVER)
    return binary


def free_port(kind=socket.SOCK_STREAM):
    """A port that nothing in the calling thread's namespace holds right now."""
    with socket.socket(socket.AF_INET, kind) as probe:
        probe.bind(("0.0.0.0", 0))
        return probe.getsockname()[1]


def free_port_pair():
    """A port free for both TCP and UDP: (websocket port, audio port)."""
    ws_port = free_port(socket.SOCK_STREAM)
    while True:
        audio_port = free_port(socket.SOCK_DGRAM)
        if audio_port != ws_port:
            return ws_port, audio_port


class Gateway:
    """peergate CALL_ID with the database and TLS settings of one test."""

    def __init__(self, binary, namespaces, database, cert, key, workdir, log="info",
                 extra_env=None):
        if not binary or not os.access(binary, os.X_OK):
            raise RuntimeError("peergate binary not found: %r" % binary)
        self.binary = binary
        self.namespaces = namespaces
        self.database = database
        self.stderr_path = os.path.join(workdir, "peergate.stderr")
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin")}
        self.env.update(database.gateway_env())
        self.env.update({"PEERGATE_TLS_CERT": cert, "PEERGATE_TLS_KEY": key, "PEERGATE_LOG": log,
                         # As the service's state directory would be.
                         "PEERGATE_USED_TOKENS_DIR": os.path.join(workdir, "used-tokens")})
        self.env.update(extra_env or {})
        self.process = None
        self._ended_checked = False
        self.started_at = None
        # A launcher and its arguments to start the program with (a sandbox).
        self.prefix = []

    def start(self, call_id=None, descriptor_limit=None):
        """Starts peergate; `descriptor_limit` caps its open descriptors as
        a service's limit would: one number for the soft and hard limit, or
        a (soft, hard) pair."""
        argv = self.prefix + [self.binary,
                              str(self.database.call_id if call_id is None else call_id)]
        self._stderr = open(self.stderr_path, "wb")
        self._ended_checked = False
        self.started_at = time.time()
        join = self.namespaces.join_in_child(self.namespaces.gateway_ns)

        def prepare_child():
            join()
            if descriptor_limit is not None:
                pair = descriptor_limit if isinstance(descriptor_limit, tuple) \
                    else (descriptor_limit, descriptor_limit)
                resource.setrlimit(resource.RLIMIT_NOFILE, pair)

        self.process = subprocess.Popen(
            argv, env=self.env, stdin=subprocess.DEVNULL, stdout=self._stderr,
            stderr=self._stderr, preexec_fn=prepare_child)
        return self

    def wait_exit(self, timeout):
        """Exit status, or AssertionError when it has not ended in time."""
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("peergate still running after %.1f s; log tail:\n%s"
                                 % (timeout, self.log_tail()))

    def interrupt(self):
        self.process.send_signal(signal.SIGINT)

    def running(self):
        return self.process is not None and self.process.poll() is None

    def log(self):
        with open(self.stderr_path, "rb") as stream:
            return stream.read().decode("utf-8", "replace")

    def log_tail(self, lines=40):
        return "\n".join(self.log().splitlines()[-lines:])

    def stop(self):
        """Ends the gateway as a supervisor would (SIGTERM), so that it ends
        the call and the sanitizer build's leak check runs at its exit;
        SIGKILL only when it has not ended within STOP_GRACE_S. Then fails
        when its standard error holds a sanitizer's report (once for each
        start)."""
        if self.process is None or self._ended_checked:
            return
        if not child_process.terminate(self.process, STOP_GRACE_S):
            sys.stderr.write("peergate still ran %d s after SIGTERM: killed, not leak-checked\n"
                             % STOP_GRACE_S)
        self._stderr.close()
        self._ended_checked = True
        assert_no_sanitizer_report(self.log())
