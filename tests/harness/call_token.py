"""Call tokens as the call-control side makes them, for tests that need
tokens the gateway's own `peergate --token` cannot make (for a time in the
past, or signed with another secret).

A token opens call CALL_ID until EXPIRES (UNIX seconds): the unpadded
base64url of the HMAC-SHA256 of "CALL_ID:EXPIRES" under the shared secret,
sent as the websocket URL's ?expires=EXPIRES&token=TOKEN.
"""

import base64
import hashlib
import hmac
import os
import time


def token(secret, call_id, expires):
    mac = hmac.new(secret, ("%d:%d" % (call_id, expires)).encode(), hashlib.sha256).digest()
    return base64.urlsafe_b64encode(mac).rstrip(b"=").decode()


def query(secret, call_id, expires=None):
    """The URL arguments that open `call_id` until `expires` (default: 5 minutes from now)."""
    expires = int(time.time()) + 300 if expires is None else expires
    return "expires=%d&token=%s" % (expires, token(secret, call_id, expires))


def write_secret_file(directory, secret):
    """A secret file only its owner can read, as the gateway wants it; returns its path."""
    path = os.path.join(directory, "signalling.secret")
    descriptor = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(descriptor, "wb") as stream:
        stream.write(secret + b"\n")
    return path
