"""Puts a test CA into a browser profile's certificate database (NSS, the
sql: format that Firefox keeps as cert9.db and key4.db), trusted to issue
server certificates, as `certutil -A -t C,,` would; Debian ships no
certutil here, so this calls the system's NSS library itself.

Run as a program (`nss_trust.py PROFILE CA_PEM NICKNAME`) so that NSS is
initialised and shut down in a process of its own.
"""

import base64
import ctypes
import ctypes.util
import subprocess
import sys


class _SecItem(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("data", ctypes.c_void_p), ("len", ctypes.c_uint)]


class _CertTrust(ctypes.Structure):
    _fields_ = [("sslFlags", ctypes.c_uint), ("emailFlags", ctypes.c_uint),
                ("objectSigningFlags", ctypes.c_uint)]


def _der_of(pem_path):
    with open(pem_path) as stream:
        text = stream.read()
    body = text.split("-----BEGIN CERTIFICATE-----", 1)[1].split("-----END CERTIFICATE-----", 1)[0]
    return base64.b64decode("".join(body.split()))


def _add_ca(profile, ca_pem, nickname):
    nss = ctypes.CDLL(ctypes.util.find_library("nss3") or "libnss3.so")
    for name in ("CERT_GetDefaultCertDB", "CERT_NewTempCertificate", "PK11_GetInternalKeySlot"):
        getattr(nss, name).restype = ctypes.c_void_p
    nss.CERT_NewTempCertificate.argtypes = [ctypes.c_void_p, ctypes.POINTER(_SecItem),
                                            ctypes.c_char_p, ctypes.c_int, ctypes.c_int]
    nss.PK11_ImportCert.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_ulong,
                                    ctypes.c_char_p, ctypes.c_int]
    nss.CERT_ChangeCertTrust.argtypes = [ctypes.c_void_p, ctypes.c_void_p,
                                         ctypes.POINTER(_CertTrust)]
    for name in ("PK11_NeedUserInit", "PK11_FreeSlot", "CERT_DestroyCertificate"):
        getattr(nss, name).argtypes = [ctypes.c_void_p]
    nss.PK11_InitPin.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p]

    def check(status, what):
        if status != 0:
            raise RuntimeError("%s failed (NSS error %d)" % (what, nss.PORT_GetError()))

    check(nss.NSS_InitReadWrite(("sql:" + profile).encode()), "NSS_InitReadWrite")
    slot = nss.PK11_GetInternalKeySlot()
    if nss.PK11_NeedUserInit(slot):
        # A new database: an empty password, as a new browser profile has.
        check(nss.PK11_InitPin(slot, None, b""), "PK11_InitPin")
    der = _der_of(ca_pem)
    buffer = ctypes.create_string_buffer(der, len(der))
    item = _SecItem(0, ctypes.cast(buffer, ctypes.c_void_p), len(der))
    cert = nss.CERT_NewTempCertificate(nss.CERT_GetDefaultCertDB(), ctypes.byref(item),
                                       None, 0, 1)
    if not cert:
        raise RuntimeError("the CA certificate does not decode (NSS error %d)" % nss.PORT_GetError())
    check(nss.PK11_ImportCert(slot, cert, 0, nickname.encode(), 0), "PK11_ImportCert")
    trust = _CertTrust()
    check(nss.CERT_DecodeTrustString(ctypes.byref(trust), b"C,,"), "CERT_DecodeTrustString")
    check(nss.CERT_ChangeCertTrust(nss.CERT_GetDefaultCertDB(), cert, ctypes.byref(trust)),
          "CERT_ChangeCertTrust")
    nss.CERT_DestroyCertificate(cert)
    nss.PK11_FreeSlot(slot)
    check(nss.NSS_Shutdown(), "NSS_Shutdown")


def trust_ca(profile, ca_pem, nickname="peergate test CA"):
    """Adds `ca_pem` to the NSS database in `profile` (created when new)."""
    done = subprocess.run([sys.executable, __file__, profile, ca_pem, nickname],
                          capture_output=True, text=True)
    if done.returncode != 0:
        raise AssertionError("could not add the test CA to %s: %s" % (profile, done.stderr))


if __name__ == "__main__":
    _add_ca(*sys.argv[1:4])
