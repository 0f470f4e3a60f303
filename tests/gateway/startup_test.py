"""Ways a peergate process ends at start-up, and its status writes while no
browser comes: every path exits with status 0, a failed start-up writes
nothing into the call row and says why in one line on standard error, and a
command line that is not `CALL_ID`, `--token CALL_ID [SECONDS]`, `--help` or
`--version` gets the usage and touches nothing. `--token` mints a call token
without a database and exits 1 on its errors.

No offer is ever sent here, so the gateway gathers no ICE candidates and
sends nothing on any network: it reaches the database through its Unix
socket, and the one TCP port it listens on is probed on loopback only.

    /usr/bin/python3 startup_test.py PEERGATE_BINARY [unittest args]
"""

import base64
import contextlib
import hashlib
import hmac
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

import call_token
from calldb import CallDatabase
from gateway import assert_no_sanitizer_report, binary_from_command_line, free_port_pair
from log_lines import GATEWAY, gateway_texts
from project_version import project_version
from tlscert import make_certificate

BINARY = None
EXIT_TIMEOUT = 10
TEST_SERVER_CERT = "/usr/local/share/libwebsockets-test-server/libwebsockets-test-server.pem"
CALL_42 = GATEWAY.kCallId + "42"
STARTUP_FAILURE_42 = GATEWAY.kStartupFailure + "42: "
BAD_PASSWORD = "Wr0ng-secret-value"
SECRET = b"startup test secret, 32 bytes.."


def local_broadcast_addresses():
    """The broadcast addresses of this host's IPv4 networks."""
    listing = subprocess.run(["ip", "-4", "-o", "addr"], capture_output=True, text=True).stdout
    return [fields[fields.index("brd") + 1] for fields in map(str.split, listing.splitlines())
            if "brd" in fields]


class StartupTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.workdir = tempfile.mkdtemp(prefix="peergate-startup-")
        # The unprivileged case below reads files from here.
        os.chmod(cls.workdir, 0o755)
        cls.cert, cls.key = make_certificate(cls.workdir)
        other = os.path.join(cls.workdir, "other")
        weak = os.path.join(cls.workdir, "weak")
        for directory in (other, weak):
            os.mkdir(directory)
        cls.other_cert, cls.other_key = make_certificate(other)
        cls.weak_cert, cls.weak_key = make_certificate(weak, bits=1024)
        cls.garbage = os.path.join(cls.workdir, "garbage.pem")
        with open(cls.garbage, "wb") as garbage:
            garbage.write(os.urandom(300))
        cls.private_key = os.path.join(cls.workdir, "private-key.pem")
        shutil.copy(cls.key, cls.private_key)
        os.chmod(cls.private_key, 0o600)
        cls.secret_file = call_token.write_secret_file(cls.workdir, SECRET)
        cls.readable_secret = os.path.join(cls.workdir, "readable.secret")
        with open(cls.readable_secret, "wb") as stream:
            stream.write(SECRET)
        os.chmod(cls.readable_secret, 0o644)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.workdir, ignore_errors=True)

    def setUp(self):
        self.ws_port, self.audio_port = free_port_pair()
        self.db = CallDatabase("gwstart_%d_%s" % (os.getpid(), self._testMethodName[-30:]))
        self.db.create(self.audio_port, self.ws_port, "198.18.0.2")

    def tearDown(self):
        self.db.drop()

    def env(self, **changes):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "PEERGATE_LOG": "info",
               "PEERGATE_TLS_CERT": self.cert, "PEERGATE_TLS_KEY": self.key}
        env.update(self.db.gateway_env())
        for name, value in changes.items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        return env

    def run_gateway(self, args, env, prefix=()):
        """Runs peergate to its end; returns (standard output, standard error)."""
        done = subprocess.run(list(prefix) + [BINARY] + args, env=env, capture_output=True,
                              timeout=EXIT_TIMEOUT)
        stderr = done.stderr.decode(errors="replace")
        assert_no_sanitizer_report(stderr)
        self.assertEqual(done.returncode, 0, stderr[-2000:])
        return done.stdout.decode(errors="replace"), stderr

    def assert_nothing_written(self):
        self.assertEqual(self.db.status_writes(), [])
        self.assertEqual(self.db.call_row()[1:], ("NULL", "NULL"))

    @contextlib.contextmanager
    def watched_database_socket(self):
        """A listening socket for PEERGATE_DB_SOCKET; on leaving, checks that
        no connection reached it."""
        path = os.path.join(self.workdir, "watch-%s.sock" % self._testMethodName)
        with socket.socket(socket.AF_UNIX) as listener:
            listener.bind(path)
            listener.listen(4)
            listener.setblocking(False)
            try:
                yield path
                with self.assertRaises(BlockingIOError):
                    listener.accept()
            finally:
                os.unlink(path)

    def test_command_lines_that_serve_no_call_touch_nothing(self):
        usage = "usage: peergate CALL_ID\n"
        cases = [
            ([], "no call id given"),
            (["42", "43"], "wrong number of arguments"),
            (["abc"], "'abc' is not a call id"),
            (["42abc"], "'42abc' is not a call id"),
            (["-5"], "'-5' is not a call id"),
            (["4294967338"], "'4294967338' is not a call id"),
            (["042"], "'042' is not a call id"),
            (["4294967254"], "'4294967254' is not a call id (decimal digits without a leading "
                            "zero, 0 to 2147483647)"),
            (["--bogus"], "unknown option '--bogus'"),
            (["--help", "42"], "wrong number of arguments"),
            # Escaped as in the log: one line, nothing for the terminal.
            (["4\x1b[2J\n2"], "'4\\x1B[2J\\x0A2' is not a call id"),
        ]
        with self.watched_database_socket() as path:
            for args, problem in cases:
                for log in ("info", "none"):
                    with self.subTest(args=args, PEERGATE_LOG=log):
                        out, err = self.run_gateway(
                            args, self.env(PEERGATE_DB_SOCKET=path, PEERGATE_LOG=log))
                        self.assertEqual(out, "")
                        self.assertTrue(err.startswith("peergate: " + problem), err)
                        self.assertIn(usage, err)
            out, err = self.run_gateway(["--help"], self.env(PEERGATE_DB_SOCKET=path))
            self.assertEqual(err, "")
            self.assertTrue(out.startswith(usage), out)
            for setting in ("PEERGATE_DB_PASSWORD", "PEERGATE_DB_TIMEOUT", "PEERGATE_TLS_KEY",
                            "PEERGATE_LOG", "PEERGATE_SIGNALLING_SECRET_FILE",
                            "PEERGATE_MAX_CONNECTIONS"):
                self.assertIn(setting, out)
            out, err = self.run_gateway(["--version"], self.env(PEERGATE_DB_SOCKET=path))
            self.assertEqual((out, err), ("peergate %s\n" % project_version(), ""))
        self.assert_nothing_written()

    def failure_cases(self):
        """(name, args, settings changed, what the line must say, SQL to set
        the case up, command prefix)."""
        absent = os.path.join(self.workdir, "absent.pem")
        over_tcp = {"PEERGATE_DB_HOST": "127.0.0.1",
                    "PEERGATE_DB_PORT": os.environ.get("PEERGATE_DB_PORT", "3306")}
        device = "UPDATE DeviceStatus SET IpAddress = %s WHERE DeviceID = %d;"
        cases = [
            ("unusable port", ["42"], {"PEERGATE_DB_PORT": "db"},
             ["PEERGATE_DB_PORT must be a TCP port number", "'db'"]),
            ("unusable timeout", ["42"], {"PEERGATE_DB_TIMEOUT": "0"},
             ["PEERGATE_DB_TIMEOUT must be a number of seconds"]),
            ("unusable log level", ["42"], {"PEERGATE_LOG": "loud"},
             ["PEERGATE_LOG must be one of", "'loud'"]),
            # A line feed would forge a log line of its own, an ESC drive the
            # terminal: both escaped, the line stays one.
            ("log level with control bytes", ["42"],
             {"PEERGATE_LOG": "x\n<3>error call 42 (peergate.cc:1): forged\x1b[2J"},
             ["'x\\x0A<3>error call 42 (peergate.cc:1): forged\\x1B[2J'"]),
            ("unusable packet time", ["42"], {"PEERGATE_OPUS_PTIME": "30"},
             ["PEERGATE_OPUS_PTIME must be 10 or 20", "'30'"]),
            ("TURN server without credentials", ["42"], {"PEERGATE_ICE_SERVERS": "turn:198.18.0.9"},
             ["PEERGATE_ICE_SERVERS names a TURN server", "PEERGATE_TURN_SECRET_FILE"]),
            ("no password", ["42"], {"PEERGATE_DB_PASSWORD": None}, [GATEWAY.kNoDbPassword]),
            ("wrong password", ["42"], {"PEERGATE_DB_PASSWORD": BAD_PASSWORD},
             ["cannot connect to the database through the socket ", "Access denied for user",
              "PEERGATE_DB_PASSWORD"]),
            ("database down", ["42"],
             {"PEERGATE_DB_SOCKET": os.path.join(self.workdir, "absent.sock")},
             ["Can't connect to local server through socket", "check PEERGATE_DB_SOCKET"]),
            ("no such database", ["42"], {"PEERGATE_DB_NAME": "gwstart_absent"},
             ["Unknown database", "check PEERGATE_DB_NAME"]),
            ("missing call row", ["4242"], {}, ["no IpCall row", "PEERGATE_DB_NAME"]),
            ("missing device row", ["42"], {}, ["no DeviceStatus row", "IpCall.device"],
             "UPDATE IpCall SET device = 99 WHERE id = 42;"),
            ("bad device address", ["42"], {}, ["'198.18.0'", "DeviceStatus.IpAddress"],
             device % ("'198.18.0'", self.db.device_id)),
        ]
        # Values that would listen, or send the call's audio, where nobody
        # chose: refused before anything is opened.
        # So are texts that a looser reading would turn into a port: blanks,
        # a sign, a leading zero, a fraction or an exponent, anything after.
        for column, protocol in (("wsPort", "TCP"), ("audioPort", "UDP")):
            for value, shown in [(value, value) for value in (
                    "0", "-1", "-5", "65536", "70000", "4294967297", "  8443", "8443 ",
                    "8443abc", "+8443", "08443", "8443.5", "1e3")] + [
                    ("\t8443", "\\x098443"), ("8443\nforged", "8443\\x0Aforged")]:
                cases.append(("%s %r" % (column, value), ["42"], {},
                              ["the call's %s '%s' is not a %s port (1 to 65535 in decimal "
                               "digits, nothing else)" % (column, shown, protocol),
                               "IpCall." + column],
                              "UPDATE IpCall SET %s = '%s' WHERE id = 42;" % (column, value)))
        for address, what in [("224.0.0.1", "a multicast address"),
                              ("0.0.0.0", "an address of \"this network\""),
                              ("255.255.255.255", "the broadcast address")] + [
                (broadcast, "the broadcast address")
                for broadcast in local_broadcast_addresses()[:1]]:
            cases.append(("device address %s" % address, ["42"], {},
                          ["the device address %s is %s" % (address, what),
                           "DeviceStatus.IpAddress"],
                          device % ("'%s'" % address, self.db.device_id)))
        cases += [
            ("missing certificate", ["42"], {"PEERGATE_TLS_CERT": absent},
             ["cannot use PEERGATE_TLS_CERT=%s: No such file or directory" % absent]),
            ("missing key", ["42"], {"PEERGATE_TLS_KEY": absent},
             ["cannot use PEERGATE_TLS_KEY=%s: No such file or directory" % absent]),
            ("key is a directory", ["42"], {"PEERGATE_TLS_KEY": self.workdir},
             ["cannot use PEERGATE_TLS_KEY=%s: Is a directory" % self.workdir]),
            ("garbage key", ["42"], {"PEERGATE_TLS_KEY": self.garbage},
             ["cannot use PEERGATE_TLS_KEY=%s: not an unencrypted PEM private key" % self.garbage]),
            ("certificate is a key", ["42"], {"PEERGATE_TLS_CERT": self.key},
             ["cannot use PEERGATE_TLS_CERT=%s: not a PEM certificate" % self.key]),
            ("mismatched pair", ["42"], {"PEERGATE_TLS_KEY": self.other_key},
             ["PEERGATE_TLS_KEY=%s is not the key of PEERGATE_TLS_CERT=%s"
              % (self.other_key, self.cert), "key values mismatch"]),
            ("RSA-1024", ["42"], {"PEERGATE_TLS_CERT": self.weak_cert,
                                  "PEERGATE_TLS_KEY": self.weak_key},
             ["cannot use PEERGATE_TLS_CERT=%s: " % self.weak_cert, "key too small", "2048 bits"]),
            ("key the service user cannot read", ["42"],
             dict(over_tcp, PEERGATE_TLS_KEY=self.private_key),
             ["cannot use PEERGATE_TLS_KEY=%s: Permission denied" % self.private_key],
             None, ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]),
            ("origin with a trailing slash", ["42"],
             {"PEERGATE_ALLOWED_ORIGINS": "http://localhost:47080/"},
             ["PEERGATE_ALLOWED_ORIGINS: 'http://localhost:47080/' can never match"]),
            ("empty origin list", ["42"], {"PEERGATE_ALLOWED_ORIGINS": ""},
             ["PEERGATE_ALLOWED_ORIGINS: '' can never match"]),
            ("secret file others can read", ["42"],
             {"PEERGATE_SIGNALLING_SECRET_FILE": self.readable_secret},
             ["PEERGATE_SIGNALLING_SECRET_FILE " + self.readable_secret
              + " can be read or changed by group or others (mode 0644)", "chmod 600"]),
        ]
        if not os.path.exists(TEST_SERVER_CERT):
            cases.append(("default certificate, not installed", ["42"],
                          {"PEERGATE_TLS_CERT": None, "PEERGATE_TLS_KEY": None},
                          ["cannot use PEERGATE_TLS_CERT=%s: " % TEST_SERVER_CERT]))
        return [case + (None,) * (6 - len(case)) for case in cases]

    def test_start_up_failures_say_why_in_one_line_and_write_nothing(self):
        changed_rows = False
        for name, args, changes, expected, setup, prefix in self.failure_cases():
            for log in (None, "error", "none"):
                with self.subTest(name, PEERGATE_LOG=log):
                    if setup or changed_rows:
                        self.db.create(self.audio_port, self.ws_port, "198.18.0.2")
                    if setup:
                        self.db.sql(setup)
                    changed_rows = bool(setup)
                    settings = dict(changes)
                    if "PEERGATE_LOG" not in changes:
                        settings["PEERGATE_LOG"] = log
                    elif log is not None:
                        continue  # the case sets the level itself
                    out, err = self.run_gateway(args, self.env(**settings), prefix or ())
                    self.assertEqual(out, "")
                    ours = [line for line in err.splitlines()
                            if line.startswith(GATEWAY.kStartupFailure)]
                    if log == "none":
                        self.assertEqual(err, "")
                        continue
                    self.assertEqual(len(ours), 1, err)
                    self.assertTrue(ours[0].startswith("%s%s: " % (GATEWAY.kStartupFailure,
                                                                  args[0])), ours[0])
                    for part in expected:
                        self.assertIn(part, ours[0])
                    self.assertNotIn(BAD_PASSWORD, err)
                    if log is None:
                        self.assertEqual(err.splitlines(), ours)
                    self.assert_nothing_written()

    def test_failures_log_the_fixed_lines_in_order(self):
        cases = [
            ("database down",
             ["42"], {"PEERGATE_DB_SOCKET": os.path.join(self.workdir, "absent.sock")},
             [CALL_42, GATEWAY.kConnectFailed + "Can't connect to local server through socket",
              GATEWAY.kOpenDbFailed]),
            ("no password", ["42"], {"PEERGATE_DB_PASSWORD": None},
             [CALL_42, GATEWAY.kNoDbPassword, GATEWAY.kOpenDbFailed]),
            ("missing call row", ["4242"], {},
             [GATEWAY.kCallId + "4242", GATEWAY.kOpenDbConnection, GATEWAY.kGetCallInfoError]),
            ("unreadable certificate",
             ["42"], {"PEERGATE_TLS_CERT": os.path.join(self.workdir, "absent.pem")},
             [CALL_42, GATEWAY.kOpenDbConnection, GATEWAY.kGetCallInfo, GATEWAY.kUnauthenticated,
              GATEWAY.kWebsocketInitFailed.rstrip("\n")]),
        ]
        for name, args, changes, expected in cases:
            with self.subTest(name):
                _, err = self.run_gateway(args, self.env(**changes))
                texts = gateway_texts(err)
                self.assertEqual(len(texts), len(expected), texts)
                for text, start in zip(texts, expected):
                    self.assertTrue(text.startswith(start), (text, start))
        self.assert_nothing_written()

    def test_websocket_port_taken(self):
        with socket.socket() as holder:
            holder.bind(("0.0.0.0", self.ws_port))
            holder.listen(1)
            _, err = self.run_gateway(["42"], self.env())
        self.assertEqual(gateway_texts(err),
                         [CALL_42, GATEWAY.kOpenDbConnection, GATEWAY.kGetCallInfo,
                          GATEWAY.kUnauthenticated, GATEWAY.kWebsocketInitFailed.rstrip("\n")])
        # The fixed text ends in a newline of its own: still one line, no
        # empty one after it (the journal would log that without priority).
        self.assertIn(GATEWAY.kWebsocketInitFailed, err)
        self.assertNotIn("\n\n", err)
        self.assertIn("%swebsocket port %d (the call's wsPort): Address already in use"
                      % (STARTUP_FAILURE_42, self.ws_port), err)
        self.assert_nothing_written()

    def test_log_lines_carry_severity_and_call_id(self):
        self.db.set_status("idle")
        _, err = self.run_gateway(["42"], self.env(PEERGATE_LOG="info"))
        lines = [line for line in err.splitlines() if line]
        self.assertTrue(lines)
        for line in lines:
            self.assertRegex(line, r"^(error|warning|info) call 42 \(")
        self.assertIn("error call 42 (peergate.cc:", err)
        self.assertRegex(err, r"error call 42 \(peergate.cc:\d+\): %s\n" % CALL_42)

    def test_healthy_start_at_error_level_shows_only_the_fixed_progress_notes(self):
        self.db.set_status("idle")
        _, err = self.run_gateway(["42"], self.env(PEERGATE_LOG="error"))
        self.assertEqual(gateway_texts(err), [CALL_42, GATEWAY.kOpenDbConnection,
                                              GATEWAY.kGetCallInfo, GATEWAY.kUpdateCallInfoFailed])
        # Nothing of the media library's: its "Not supported on this
        # platform" lines are not errors of this call.
        self.assertEqual(len(err.splitlines()), 4, err)

    def test_status_already_idle_writes_ready_once(self):
        self.db.set_status("idle")
        _, err = self.run_gateway(["42"], self.env())
        self.assertIn(GATEWAY.kUpdateCallInfoFailed, gateway_texts(err))
        self.assertEqual([status for status, _ in self.db.status_writes()], ["ready"])

    def test_media_library_that_cannot_start_writes_error(self):
        # No thread can be made, so the peer-connection factory cannot start
        # its network and worker threads: the call must end as 'error', not
        # leave the row as the call-control system wrote it.
        env = self.env(PEERGATE_LOG="error", LD_PRELOAD=os.environ["NO_NEW_THREADS_LIBRARY"])
        _, err = self.run_gateway(["42"], env)
        self.assertIn(GATEWAY.kCreateFactoryFailed, gateway_texts(err))
        self.assertEqual([status for status, _ in self.db.status_writes()], ["error"])

    def test_audio_processing_setting_reaches_the_peer_session(self):
        for value, shown in ((None, "off"), ("off", "off"), ("on", "on")):
            with self.subTest(PEERGATE_AUDIO_PROCESSING=value):
                self.db.set_status("idle")
                _, err = self.run_gateway(["42"], self.env(PEERGATE_AUDIO_PROCESSING=value))
                self.assertIn(GATEWAY.kAudioProcessing + shown, gateway_texts(err))

    def test_waiting_gateway_refreshes_until_status_idle(self):
        started = time.time()
        process = subprocess.Popen([BINARY, "42"], env=self.env(PEERGATE_LOG="none"),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            ready_at = self.db.wait_for_write("ready", 5)
            refreshed_at = self.db.wait_for_write("ready", 8, after=1)
            # The gateway hands the refresh 5 s after the first write; the
            # server stamps each when its statement runs on the database
            # thread, which on a loaded machine may start the first a few
            # milliseconds later than the second.
            self.assertGreater(refreshed_at - ready_at, 4.95)
            self.assertLess(refreshed_at - ready_at, 5.5)
            self.db.set_status("idle")
            ended_at = time.time()
            self.assertEqual(process.wait(7), 0)
            self.assertLess(time.time() - ended_at, 6)
            out, err = process.communicate()
            self.assertEqual((out, err), (b"", b""))  # the default log is silent
            self.assertEqual(self.db.call_row()[1], "ready")
            print("start to 'ready' row: %.0f ms" % ((ready_at - started) * 1000))
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()

    def test_sigint_sigterm_and_sighup_end_without_further_write(self):
        # SIGINT is what the unit sends; `kill PID` and most supervisors
        # send SIGTERM, a closed terminal SIGHUP.
        for number, stop_signal in enumerate((signal.SIGINT, signal.SIGTERM, signal.SIGHUP)):
            with self.subTest(stop_signal.name):
                process = subprocess.Popen([BINARY, "42"], env=self.env(),
                                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                try:
                    self.db.wait_for_write("ready", 5, after=number)
                    process.send_signal(stop_signal)
                    self.assertEqual(process.wait(5), 0)
                    time.sleep(0.2)
                    self.assertEqual([status for status, _ in self.db.status_writes()],
                                     ["ready"] * (number + 1))
                    # Shutdown ran in full: the peer session was deleted.
                    self.assertIn(GATEWAY.kDestructor + GATEWAY.kDestructorEnd,
                                  gateway_texts(process.stderr.read().decode()))
                finally:
                    if process.poll() is None:
                        process.kill()
                        process.wait()
                    process.stderr.close()

    def run_token_command(self, args, **changes):
        """Runs `peergate --token ARGS`; returns (status, standard output, standard error)."""
        with self.watched_database_socket() as path:
            done = subprocess.run([BINARY, "--token", *args],
                                  env=self.env(PEERGATE_DB_SOCKET=path, **changes),
                                  capture_output=True, text=True, timeout=EXIT_TIMEOUT)
        return done.returncode, done.stdout, done.stderr

    def test_token_command_mints_what_the_gateway_takes(self):
        # (arguments, PEERGATE_TOKEN_MAX_SECONDS, seconds the token lives)
        for args, longest, seconds in ((["42"], None, 300), (["42", "60"], None, 60),
                                       (["2147483647", "1"], None, 1), (["42"], "60", 60),
                                       (["42", "3600"], None, 3600)):
            with self.subTest(args=args, longest=longest):
                before = int(time.time())
                changes = {"PEERGATE_SIGNALLING_SECRET_FILE": self.secret_file}
                if longest is not None:
                    changes["PEERGATE_TOKEN_MAX_SECONDS"] = longest
                status, out, err = self.run_token_command(args, **changes)
                self.assertEqual((status, err), (0, ""))
                expires_argument, token_argument = out.rstrip("\n").split("&")
                expires = int(expires_argument[len("expires="):])
                self.assertTrue(before + seconds <= expires <= int(time.time()) + seconds)
                mac = hmac.new(SECRET, ("%s:%d" % (args[0], expires)).encode(),
                               hashlib.sha256).digest()
                self.assertEqual(token_argument,
                                 "token=" + base64.urlsafe_b64encode(mac).rstrip(b"=").decode())
        self.assert_nothing_written()

    def test_token_command_refusals(self):
        secret = {"PEERGATE_SIGNALLING_SECRET_FILE": self.secret_file}
        cases = [
            ([], secret, "CALL_ID"),
            (["42", "60", "7"], secret, "CALL_ID"),
            (["42abc"], secret, "'42abc'"),
            (["-5"], secret, "'-5'"),
            (["4294967296"], secret, "'4294967296'"),
            (["42", "0"], secret, "'0'"),
            (["42", "1h"], secret, "'1h'"),
            (["42"], {}, "PEERGATE_SIGNALLING_SECRET_FILE"),
            (["42"], {"PEERGATE_SIGNALLING_SECRET_FILE": self.readable_secret}, "mode 0644"),
            # The gateway would refuse a token that lives longer.
            (["42", "3601"], secret, "PEERGATE_TOKEN_MAX_SECONDS (3600)"),
            (["42", "61"], dict(secret, PEERGATE_TOKEN_MAX_SECONDS="60"),
             "PEERGATE_TOKEN_MAX_SECONDS (60)"),
            (["42"], dict(secret, PEERGATE_TOKEN_MAX_SECONDS="0"), "PEERGATE_TOKEN_MAX_SECONDS"),
            (["42"], dict(secret, PEERGATE_TOKEN_MAX_SECONDS="6\n0"), "not '6\\x0A0'\n"),
        ]
        for args, changes, named in cases:
            with self.subTest(args=args, changes=changes):
                status, out, err = self.run_token_command(args, **changes)
                self.assertEqual((status, out), (1, ""))
                self.assertIn(named, err)
                self.assertNotIn(SECRET.decode(), err)
        self.assert_nothing_written()


if __name__ == "__main__":
    BINARY = binary_from_command_line("startup_test.py")
    unittest.main()
