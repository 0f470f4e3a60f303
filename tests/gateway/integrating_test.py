"""The snippets of docs/integrating.md, the call-control side's guide, run as
they stand, with the guide's example values (the device's address, the
gateway's name, the installed paths) replaced by the test's.

- The token snippets: each must make the known token of a fixed call and
  time, and the URL arguments it makes must open a running gateway's
  websocket (real TLS, a real handshake, the gateway's own check).
- A call's life on a database set up as the operator's guide says: the rows
  with their ports, the gateway started as the guide starts it, watched,
  called from the guide's page of one's own in Chromium, found gone when a
  second gateway is killed, and ended.
- The choice of ports against rows in every state.

    /usr/bin/python3 integrating_test.py PEERGATE_BINARY [unittest args]
"""

import asyncio
import base64
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
import urllib.parse

from browser import Chromium, PageServer, write_tone
import call_token
import doc_snippets
from fresh_installation import FreshInstallation
from gateway import assert_no_sanitizer_report, binary_from_command_line
from log_lines import GATEWAY
from netns import NamespacePair
import running_gateway
from running_gateway import RunningGateway
from tlscert import make_certificate

GUIDE = "integrating.md"
SECRET = b"a shared secret of the call-control side"
# The token of call 42 until 1700000300 under SECRET, as the gateway's own
# unit test has it.
KNOWN = (42, 1700000300, "Zz54aQd7qazH7QIAcnTfPolm6jiMVF3OuDX467n-t-s")
PHP = shutil.which("php")
INSTALLED_SECRET = "/etc/peergate/signalling.secret"


def snippet(language, heading, count=1):
    return doc_snippets.blocks(GUIDE, language, heading, count=count)


def python_mints(call, expires, seconds):
    """(the token for call and expires, URL arguments valid `seconds`) from the Python snippet."""
    names = {}
    exec(compile(snippet("python", "#### Python (3.6 and later, standard library only)",
                         count=2)[0], GUIDE, "exec"), names)
    return (names["call_token"](SECRET, call, expires),
            names["call_token_query"](SECRET, call, seconds))


def python_page_url(secret_path, gateway_host, ws_port, call_id):
    """The websocket URL that the Python snippet's view makes for its page."""
    functions, view = snippet("python", "#### Python (3.6 and later, standard library only)",
                              count=2)
    names = {"ws_port": ws_port, "call_id": call_id}
    exec(compile(functions, GUIDE, "exec"), names)
    exec(compile(view.replace(INSTALLED_SECRET, secret_path).replace(
        "gateway.example", gateway_host), GUIDE, "exec"), names)
    return names["ws_url"]


def php_mints(call, expires, seconds):
    if PHP is None:
        raise AssertionError("php not found: scripts/install-deps.sh installs php-cli")
    program = snippet("php", "#### PHP (7.1 and later, no extensions beyond the core)")[0] + (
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
        self.check_opens(query, name)

    def check_opens(self, query, name):
        async def handshake():
            async with self.running.connect(query) as ws:
                await ws.send("opened by " + name)
                await self.running.wait_for_line(GATEWAY.kUnknownMessage + "opened by " + name)
        asyncio.run(asyncio.wait_for(handshake(), 30))

    def test_python_snippet(self):
        self.check(python_mints, "python")
        # The page's view, with the secret read from its file.
        secret_path = call_token.write_secret_file(self.running.workdir, SECRET)
        url = python_page_url(secret_path, "localhost", self.running.ws_port,
                              self.running.db.call_id)
        self.assertTrue(url.startswith(self.running.url + "?"), url)
        self.check_opens(url.split("?", 1)[1], "the page's view")

    def test_php_snippet(self):
        self.check(php_mints, "php")


def run_sql(fresh, text):
    """A snippet's statements as the call-control system runs them."""
    return fresh.sql(text)


class CallControlSnippetTest(unittest.TestCase):
    """The call-control side's snippets, on a database set up as the
    operator's guide says."""

    CHOOSE = snippet("sql", "### Choosing the ports")[0]
    START = snippet("sh", "### Starting the gateway")[0]
    WATCH = snippet("sql", "### Watching the call")[0]
    END = snippet("sql", "### Ending the call")[0]
    GONE = snippet("sql", "### Telling a gateway that is gone")[0]
    PAGE = snippet("javascript", "### A page of your own")[0]

    @classmethod
    def setUpClass(cls):
        cls.fresh = FreshInstallation().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.fresh.__exit__(None, None, None)

    def setUp(self):
        run_sql(self.fresh, "DELETE FROM IpCall; DELETE FROM DeviceStatus;")

    def watch(self, call_id):
        rows = run_sql(self.fresh, self.WATCH.replace("42", str(call_id)))
        return tuple(rows[0]) if rows else None

    def wait_for(self, call_id, status, timeout):
        deadline = time.monotonic() + timeout
        while True:
            row = self.watch(call_id)
            if row is not None and row[0] == status:
                return row
            if time.monotonic() > deadline:
                raise AssertionError("call %d never %r: %r" % (call_id, status, row))
            time.sleep(0.1)

    def test_ports_are_the_lowest_pair_that_no_call_holds(self):
        holding = [
            # a call being started: no gateway has written yet
            (1, "20000", None, "active", None),
            # a live gateway
            (2, "20002", "running", "active", 0),
            # another one, its call ended but its refresh recent
            (3, "20004", "ready", "idle", 2),
        ]
        free = [
            (4, "20006", "running", "active", 60),   # a gateway gone
            (5, None, None, "active", None),          # a row without ports yet
            (6, "20008", "idle", "active", 0),       # ended by its browser
            (7, "20010", None, "idle", None),        # given up before it started
        ]
        for call, port, webrtc, status, age in holding + free:
            run_sql(self.fresh, "INSERT INTO IpCall (id, wsPort, webrtcStatus, status, webrtcUpdate) "
                    "VALUES (%d, %s, %s, '%s', %s);" % (
                        call, "'%s'" % port if port else "NULL",
                        "'%s'" % webrtc if webrtc else "NULL", status,
                        "NOW() - INTERVAL %d SECOND" % age if age is not None else "NULL"))
        # 20004 is held by the ended call's gateway, which may still run
        # for a few seconds; 20006's gateway is gone.
        run_sql(self.fresh, self.CHOOSE)
        self.assertEqual(run_sql(self.fresh, "SELECT wsPort, audioPort, device, status "
                                             "FROM IpCall WHERE id = 42;"),
                         [["20006", "20007", "7", "active"]])

        # All 500 pairs held: no row.
        run_sql(self.fresh, "DELETE FROM IpCall; INSERT INTO IpCall (id, wsPort, status) "
                            "SELECT seq, seq, 'active' FROM seq_20000_to_20998_step_2;")
        run_sql(self.fresh, self.CHOOSE)
        self.assertEqual(run_sql(self.fresh, "SELECT COUNT(*) FROM IpCall WHERE id = 42;"), [["0"]])

    def test_a_call_as_the_guide_runs_it_and_a_gateway_that_is_gone(self):
        with NamespacePair() as ns, tempfile.TemporaryDirectory() as work:
            ns.enter_for_good(ns.gateway_ns)
            cert, key = make_certificate(work, [ns.gateway_ip])
            secret_path = call_token.write_secret_file(work, SECRET)
            page = PageServer(work).start()
            self.addCleanup(page.stop)
            for name, value in [("PEERGATE_TLS_CERT", cert), ("PEERGATE_TLS_KEY", key),
                                ("PEERGATE_SIGNALLING_SECRET_FILE", secret_path),
                                ("PEERGATE_ALLOWED_ORIGINS", "http://127.0.0.1:%d" % page.port)]:
                self.fresh.set_setting(name, value)
            # Two calls: 42 is called and ended, 43's gateway is killed.
            for call in (42, 43):
                run_sql(self.fresh, self.CHOOSE.replace("192.0.2.77", ns.device_ip)
                        .replace("42", str(call)))
            self.assertEqual(run_sql(self.fresh, "SELECT id, wsPort, audioPort FROM IpCall "
                                                 "ORDER BY id;"),
                             [["42", "20000", "20001"], ["43", "20002", "20003"]])
            gateways = {call: self.start(ns, work, call) for call in (42, 43)}
            for call in (42, 43):
                self.assertEqual(self.wait_for(call, "ready", 5)[2], "active")
            gateways[43].send_signal(signal.SIGKILL)
            gateways[43].wait(5)
            killed = time.monotonic()

            # The guide's page in Chromium, its link as the Python snippet makes it.
            with open(os.path.join(work, "snippet.js"), "w") as script:
                script.write(self.PAGE)
            with open(os.path.join(work, "call.html"), "w") as html:
                html.write('<!DOCTYPE html><audio autoplay></audio><script src="snippet.js">'
                           '</script><script>callGateway(new URLSearchParams(location.search)'
                           '.get("ws"));</script>\n')
            ws_url = python_page_url(secret_path, ns.gateway_ip, 20000, 42)
            chromium = Chromium(ns, work, write_tone(os.path.join(work, "mic.wav"), 440))
            chromium.start("http://127.0.0.1:%d/call.html?ws=%s"
                           % (page.port, urllib.parse.quote(ws_url, safe="")))
            try:
                self.wait_for(42, "running", 20)
                # A live gateway refreshes its row; 43's has not moved since
                # it was killed (NOW() counts whole seconds: a second more).
                time.sleep(max(0.0, killed + 11.5 - time.monotonic()))
                self.assertEqual(run_sql(self.fresh, self.GONE), [["43"]])
                self.assertEqual(self.watch(42)[0], "running")

                run_sql(self.fresh, self.END)
                self.assertEqual(gateways[42].wait(7), 0)
                with open(os.path.join(work, "peergate_42.log"), errors="replace") as log:
                    assert_no_sanitizer_report(log.read())
            finally:
                chromium.stop()
                for process in gateways.values():
                    if process.poll() is None:
                        process.kill()
                        process.wait()
            self.assertEqual(self.watch(42)[0::2], ("running", "idle"))
            self.assertEqual(run_sql(self.fresh, self.GONE), [["43"]])

    def start(self, ns, work, call):
        """The gateway of `call`, started as the guide's snippet starts it."""
        log = open(os.path.join(work, "peergate_%d.log" % call), "wb")
        self.addCleanup(log.close)
        script = self.START.replace("/etc/peergate/peergate.env", self.fresh.settings_path) \
                           .replace("peergate 42", "peergate %d" % call)
        return subprocess.Popen(
            ["sh", "-c", script], stdin=subprocess.DEVNULL, stdout=log, stderr=log,
            env={"PATH": os.path.dirname(running_gateway.BINARY) + ":" + os.environ["PATH"]},
            preexec_fn=ns.join_in_child(ns.gateway_ns))


if __name__ == "__main__":
    running_gateway.BINARY = binary_from_command_line("integrating_test.py")
    unittest.main()
