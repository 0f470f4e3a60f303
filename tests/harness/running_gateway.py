"""A started peergate for process tests of its websocket side: a network
namespace of its own, a call database, a certificate made for the test, and
helpers to connect to it and read its log (PEERGATE_LOG=info).

The test script sets BINARY (the peergate under test) before it starts any.
"""

import asyncio
import os
import shutil
import socket
import ssl
import sys
import tempfile
import time

import websockets

import call_token
from calldb import CallDatabase
from gateway import Gateway, free_port_pair
from log_lines import gateway_texts
from netns import NamespacePair
from tlscert import make_certificate

BINARY = None


class RunningGateway:
    """A namespace, a call database, a certificate and a started peergate."""

    def __init__(self, name, extra_env=None, secret=None, descriptor_limit=None):
        self.name = name
        self.extra_env = dict(extra_env or {})
        self.secret = secret
        self.descriptor_limit = descriptor_limit

    def __enter__(self):
        self.workdir = tempfile.mkdtemp(prefix="peergate-ws-")
        if self.secret is not None:
            self.extra_env["PEERGATE_SIGNALLING_SECRET_FILE"] = call_token.write_secret_file(
                self.workdir, self.secret)
        self.namespaces = NamespacePair().__enter__()
        self.namespaces.enter_for_good(self.namespaces.gateway_ns)
        self.ws_port, audio_port = free_port_pair()
        self.cert, key = make_certificate(self.workdir, [self.namespaces.gateway_ip])
        self.db = CallDatabase("gws_%d_%s" % (os.getpid(), self.name))
        self.db.create(audio_port, self.ws_port, self.namespaces.device_ip)
        self.gateway = Gateway(BINARY, self.namespaces, self.db, self.cert, key, self.workdir,
                               log="info", extra_env=self.extra_env).start(
                                   descriptor_limit=self.descriptor_limit)
        self.db.wait_for_write("ready", 5)
        self.wait_listening()
        return self

    def __exit__(self, kind, *rest):
        if kind is not None:
            sys.stderr.write("--- peergate log tail ---\n%s\n" % self.gateway.log_tail(40))
        try:
            self.gateway.stop()
        finally:
            self.db.drop()
            self.namespaces.remove()
            shutil.rmtree(self.workdir, ignore_errors=True)
        return False

    def wait_listening(self):
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            with socket.socket() as probe:
                if probe.connect_ex(("127.0.0.1", self.ws_port)) == 0:
                    return
            time.sleep(0.02)
        raise AssertionError("websocket port %d never opened" % self.ws_port)

    @property
    def url(self):
        return "wss://localhost:%d/" % self.ws_port

    def ssl_context(self):
        context = ssl.create_default_context(cafile=self.cert)
        return context

    def connect(self, query=None, **options):
        """A websocket to the gateway; `query` is the URL's arguments. With a
        secret and no `query`, a valid token's."""
        if query is None and self.secret is not None:
            query = call_token.query(self.secret, self.db.call_id)
        url = self.url + ("?" + query if query else "")
        return websockets.connect(url, ssl=self.ssl_context(), max_size=None,
                                  open_timeout=5, **options)

    def session_lines(self):
        return gateway_texts(self.gateway.log())

    async def wait_for_line(self, text, count=1, timeout=5):
        """Waits until `text` begins `count` of the gateway's own lines."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if sum(line.startswith(text) for line in self.session_lines()) >= count:
                return
            await asyncio.sleep(0.02)
        raise AssertionError("no %d line(s) %r; gateway lines: %r"
                             % (count, text, self.session_lines()[-15:]))
