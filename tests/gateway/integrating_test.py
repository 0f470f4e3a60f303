"""The integrators' snippets in docs/integrating.md, run as they stand:
each must make the known token of a fixed call and time, and the URL
arguments it makes must open a running gateway's websocket (real TLS, a
real handshake, the gateway's own check).

    /usr/bin/python3 integrating_test.py PEERGATE_BINARY [unittest args]
"""

import asyncio
import base64
import os
import re
import shutil
import subprocess
import unittest

from gateway import binary_from_command_line
from log_lines import GATEWAY
import running_gateway
from running_gateway import RunningGateway

DOC = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                    "..", "..", "docs", "integrating.md"))
SECRET = b"a shared secret of the call-control side"
# The token of call 42 until 1700000300 under SECRET, as the gateway's own
# unit test has it.
KNOWN = (42, 1700000300, "Zz54aQd7qazH7QIAcnTfPolm6jiMVF3OuDX467n-t-s")
PHP = shutil.which("php")


def snippet(language):
    with open(DOC) as doc:
        blocks = re.findall(r"```%s\n(.*?)```" % language, doc.read(), re.S)
    if len(blocks) != 1:
        raise AssertionError("%s: expected one ```%s block, found %d" % (DOC, language, len(blocks)))
    return blocks[0]


def python_mints(call, expires, seconds):
    """(the token for call and expires, URL arguments valid `seconds`) from the Python snippet."""
    names = {}
    exec(compile(snippet("python"), DOC, "exec"), names)
    return (names["call_token"](SECRET, call, expires),
            names["call_token_query"](SECRET, call, seconds))


def php_mints(call, expires, seconds):
    if PHP is None:
        raise AssertionError("php not found: scripts/install-deps.sh installs php-cli")
    program = snippet("php") + (
        "\n$secret = base64_decode($argv[1]);"
        "\necho call_token($secret, (int)$argv[2], (int)$argv[3]), \"\\n\";"
        "\necho call_token_query($secret, (int)$argv[2], (int)$argv[4]), \"\\n\";\n")
    done = subprocess.run(
        [PHP, "-n", "-r", program.replace("<?php", "", 1), "--",
         base64.b64encode(SECRET).decode(), str(call), str(expires), str(seconds)],
        capture_output=True, text=True, timeout=30, check=True)
    token, query = done.stdout.splitlines()
    return token, query


class IntegratorSnippetTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.running = RunningGateway("snippets", secret=SECRET).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.running.__exit__(None, None, None)

    def check(self, mints, name):
        call, expires, known = KNOWN
        token, _ = mints(call, expires, 60)
        self.assertEqual(token, known)
        _, query = mints(self.running.db.call_id, expires, 60)
        self.assertRegex(query, r"^expires=\d+&token=[A-Za-z0-9_-]{43}$")

        async def handshake():
            async with self.running.connect(query) as ws:
                await ws.send("opened by " + name)
                await self.running.wait_for_line(GATEWAY.kUnknownMessage + "opened by " + name)
        asyncio.run(asyncio.wait_for(handshake(), 30))

    def test_python_snippet(self):
        self.check(python_mints, "python")

    def test_php_snippet(self):
        self.check(php_mints, "php")


if __name__ == "__main__":
    running_gateway.BINARY = binary_from_command_line("integrating_test.py")
    unittest.main()
