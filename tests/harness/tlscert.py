"""A throwaway self-signed certificate for the gateway's websocket server."""

import os
import subprocess


def make_certificate(directory, addresses=(), bits=2048):
    """Writes cert.pem and key.pem into `directory`; returns their paths.

    RSA-2048 by default, since OpenSSL 3 refuses smaller keys at its default
    security level and the gateway's context would then not be created.
    """
    cert = os.path.join(directory, "cert.pem")
    key = os.path.join(directory, "key.pem")
    names = ["DNS:localhost", "IP:127.0.0.1"] + ["IP:" + address for address in addresses]
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:%d" % bits, "-nodes",
                    "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=localhost",
                    "-addext", "subjectAltName=" + ",".join(names)],
                   check=True, capture_output=True)
    return cert, key
