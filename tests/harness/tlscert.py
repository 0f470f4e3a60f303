"""Throwaway certificates for the gateway's websocket server: self-signed,
or issued by a test CA of their own for a browser that is given the CA to
trust (Firefox, which has no switch that ignores certificate errors)."""

import os
import subprocess


def _openssl(*args):
    subprocess.run(["openssl", *args], check=True, capture_output=True)


def _subject_names(addresses):
    return ",".join(["DNS:localhost", "IP:127.0.0.1"] + ["IP:" + address for address in addresses])


def make_certificate(directory, addresses=(), bits=2048):
    """Writes cert.pem and key.pem into `directory`; returns their paths.

    RSA-2048 by default, since OpenSSL 3 refuses smaller keys at its default
    security level and the gateway's context would then not be created.
    """
    cert = os.path.join(directory, "cert.pem")
    key = os.path.join(directory, "key.pem")
    _openssl("req", "-x509", "-newkey", "rsa:%d" % bits, "-nodes", "-keyout", key, "-out", cert,
             "-days", "2", "-subj", "/CN=localhost",
             "-addext", "subjectAltName=" + _subject_names(addresses))
    return cert, key


def make_issued_certificate(directory, addresses):
    """A test CA (ca.pem) and a server certificate that it issued for
    `addresses` (cert.pem, key.pem); returns (cert, key, ca) paths."""
    ca = os.path.join(directory, "ca.pem")
    ca_key = os.path.join(directory, "ca-key.pem")
    cert = os.path.join(directory, "cert.pem")
    key = os.path.join(directory, "key.pem")
    request = os.path.join(directory, "cert.csr")
    extensions = os.path.join(directory, "cert.ext")
    _openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", ca_key, "-out", ca, "-days", "2",
             "-subj", "/CN=peergate test CA", "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    _openssl("req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", request,
             "-subj", "/CN=localhost")
    with open(extensions, "w") as out:
        out.write("subjectAltName=%s\nbasicConstraints=CA:FALSE\n"
                  "extendedKeyUsage=serverAuth\n" % _subject_names(addresses))
    _openssl("x509", "-req", "-in", request, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial",
             "-out", cert, "-days", "2", "-extfile", extensions)
    return cert, key, ca
