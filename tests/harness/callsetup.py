"""Everything one call test needs around the gateway, set up and torn down.

Two namespaces joined by a veth pair, a temporary directory with a fresh
certificate, a database with the call row whose device is the device side's
address, free ports, and a Gateway ready to start. The calling thread is
moved into the gateway namespace, so that an in-process aiortc peer, the page
server and every port probe live there.
"""

import contextlib
import os
import re
import shutil
import sys
import tempfile
import traceback

import call_token
from calldb import CallDatabase
from gateway import Gateway, free_port_pair
from netns import NamespacePair
from tlscert import make_issued_certificate


def peergate_binary():
    binary = os.environ.get("PEERGATE_BINARY", "")
    if not binary:
        raise RuntimeError("PEERGATE_BINARY is not set (the ctest registration passes it)")
    return binary


class CallSetup:
    def __init__(self, name, log="info", call_id=42, extra_env=None, secret=None, binary=None,
                 database=None, link="veth0"):
        """With `secret` (bytes), the gateway takes only handshakes with a
        call token signed with it (see `token_url`). `binary` is the
        peergate to run, PEERGATE_BINARY by default. `database` is a
        CallDatabase whose tables exist, to take the call's rows instead of
        a database of the test's own on the shared server. `link` names the
        two namespaces' link (NamespacePair)."""
        self.name = re.sub(r"[^a-z0-9_]", "_", name.lower())[-40:]
        self.log = log
        self.call_id = call_id
        self.extra_env = dict(extra_env or {})
        self.secret = secret
        self.binary = binary
        self.database = database
        self.link = link

    def adopt(self, context):
        """Enters `context` now and leaves it before the setup is torn down
        (a browser or device simulator must go before its namespace)."""
        return self._resources.enter_context(context)

    def __enter__(self):
        self._resources = contextlib.ExitStack()
        self.workdir = tempfile.mkdtemp(prefix="peergate-e2e-")
        self.namespaces = NamespacePair(link=self.link)
        try:
            self.namespaces.__enter__()
            self.namespaces.enter_for_good(self.namespaces.gateway_ns)
            self.ws_port, self.audio_port = free_port_pair()
            # Issued by a CA of the test's own, for the address the browser
            # dials, so that a browser that checks certificates takes it.
            self.cert, self.key, self.ca_cert = make_issued_certificate(
                self.workdir, [self.namespaces.gateway_ip])
            if self.secret is not None:
                self.extra_env["PEERGATE_SIGNALLING_SECRET_FILE"] = \
                    call_token.write_secret_file(self.workdir, self.secret)
            if self.database is not None:
                self.db = self.database
                self.call_id = self.db.call_id
                self.db.add_call(self.audio_port, self.ws_port, self.namespaces.device_ip)
            else:
                self.db = CallDatabase("e2e_%d_%s" % (os.getpid(), self.name),
                                       call_id=self.call_id)
                self.db.create(self.audio_port, self.ws_port, self.namespaces.device_ip)
            self.gateway = Gateway(self.binary or peergate_binary(), self.namespaces, self.db, self.cert,
                                   self.key, self.workdir, log=self.log,
                                   extra_env=self.extra_env)
        except BaseException:
            self._teardown()
            raise
        return self

    @property
    def ws_url(self):
        return "wss://%s:%d/" % (self.namespaces.gateway_ip, self.ws_port)

    def token_url(self):
        """The websocket URL with a fresh valid call token, as the
        call-control side would hand it to the browser's page."""
        return self.ws_url + "?" + call_token.query(self.secret, self.call_id)

    def entered(self, prepare):
        """Enters the setup and runs `prepare()` in it (a device, the gateway
        started); leaves it again when preparing fails, for a context that
        enters the setup by hand and so has no `with` statement to do that."""
        self.__enter__()
        try:
            prepare()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, kind, value, trace):
        try:
            self._resources.__exit__(kind, value, trace)
        finally:
            if kind is not None and hasattr(self, "gateway"):
                sys.stderr.write("--- peergate log tail ---\n%s\n" % self.gateway.log_tail(60))
            self._teardown()
        return False

    def _teardown(self):
        """Tears down every part that was made; then fails with the gateway's
        sanitizer report if it left one."""
        steps = [lambda: self.gateway.stop(), lambda: self.db.drop(),
                 lambda: self.namespaces.remove(),
                 lambda: shutil.rmtree(self.workdir, ignore_errors=True)]
        report = None
        for step in steps:
            try:
                step()
            except AttributeError:
                pass  # that part was never made
            except AssertionError as error:
                report = error
            except Exception:
                traceback.print_exc()
        if report is not None:
            raise report
