"""The TLS of peergate's websocket port, as clients other than ours see it:
`openssl s_client` offering one protocol version or cipher at a time, and
headless Chromium visiting the port to accept its certificate.

    /usr/bin/python3 tls_test.py PEERGATE_BINARY [unittest args]
"""

import os
import re
import subprocess
import unittest

from browser import CHROMIUM, Chromium
from gateway import binary_from_command_line
import running_gateway
from running_gateway import RunningGateway

HANDSHAKE_TIMEOUT = 10
# The clients below are told to offer what OpenSSL's own defaults would no
# longer offer (security level 0), so that a refusal is the server's.
ANY_LEVEL = ":@SECLEVEL=0"


def s_client(gateway, *options):
    """Runs one TLS handshake; returns (handshake succeeded, its report)."""
    done = subprocess.run(
        gateway.namespaces.exec_prefix(gateway.namespaces.gateway_ns)
        + ["openssl", "s_client", "-connect", "127.0.0.1:%d" % gateway.ws_port, *options],
        stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=HANDSHAKE_TIMEOUT)
    report = done.stdout + done.stderr
    # A failed handshake reports "Cipher is (NONE)".
    return done.returncode == 0 and bool(re.search(r"Cipher is (?!\(NONE\))", report)), report


class TlsTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.running = RunningGateway("tls").__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.running.__exit__(None, None, None)

    def test_only_tls_1_2_and_1_3_with_forward_secret_aead_suites(self):
        # (what the client offers, whether the server takes it)
        cases = [
            (["-tls1_3"], True),
            (["-tls1_2", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256"], True),
            (["-tls1_2", "-cipher", "ECDHE-RSA-AES256-GCM-SHA384"], True),
            (["-tls1_2", "-cipher", "ECDHE-RSA-CHACHA20-POLY1305"], True),
            # RSA key exchange: no forward secrecy.
            (["-tls1_2", "-cipher", "AES128-SHA" + ANY_LEVEL], False),
            (["-tls1_2", "-cipher", "AES256-SHA256" + ANY_LEVEL], False),
            (["-tls1_2", "-cipher", "AES128-GCM-SHA256" + ANY_LEVEL], False),
            # Forward secret, but not ECDHE, or not AEAD.
            (["-tls1_2", "-cipher", "DHE-RSA-AES128-GCM-SHA256" + ANY_LEVEL], False),
            (["-tls1_2", "-cipher", "ECDHE-RSA-AES128-SHA256" + ANY_LEVEL], False),
            (["-tls1_2", "-cipher", "ECDHE-RSA-AES256-SHA" + ANY_LEVEL], False),
            # Older protocol versions.
            (["-tls1_1", "-cipher", "DEFAULT" + ANY_LEVEL], False),
            (["-tls1", "-cipher", "DEFAULT" + ANY_LEVEL], False),
        ]
        for options, taken in cases:
            with self.subTest(" ".join(options)):
                succeeded, report = s_client(self.running, *options)
                self.assertEqual(succeeded, taken, report[-600:])
        self.assertTrue(self.running.gateway.running())

    def test_alpn_offers_http_1_1_only(self):
        succeeded, report = s_client(self.running, "-alpn", "h2,http/1.1")
        self.assertTrue(succeeded, report[-600:])
        self.assertIn("ALPN protocol: http/1.1", report)

    def test_chromium_shows_the_certificate_page(self):
        # The visit a user makes to accept the certificate. A server that
        # offered HTTP/2 would have Chromium show ERR_HTTP2_PROTOCOL_ERROR.
        chromium = Chromium(self.running.namespaces, self.running.workdir,
                            os.devnull)
        try:
            done = subprocess.run(
                self.running.namespaces.exec_prefix(self.running.namespaces.gateway_ns)
                + [CHROMIUM, *chromium.switches(), "--dump-dom",
                   "https://127.0.0.1:%d/" % self.running.ws_port],
                stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
        finally:
            chromium.stop()
        self.assertIn("go back to the call page", done.stdout, done.stderr[-2000:])
        self.assertNotIn("ERR_", done.stdout)


if __name__ == "__main__":
    running_gateway.BINARY = binary_from_command_line("tls_test.py")
    unittest.main()
