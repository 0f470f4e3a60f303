"""Ways a peergate process ends at start-up, and its status writes while no
browser comes: every path exits with status 0, and a failed start-up writes
nothing into the call row.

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
from gateway import binary_from_command_line, free_port_pair
from log_lines import GATEWAY
from tlscert import make_certificate

BINARY = None
EXIT_TIMEOUT = 10
TEST_SERVER_KEY = "/usr/local/share/libwebsockets-test-server/libwebsockets-test-server.key.pem"
CALL_42 = GATEWAY.kCallId + "42"
# The text ends in a newline: the line, then an empty one.
WEBSOCKET_INIT_FAILED_LINES = GATEWAY.kWebsocketInitFailed.split("\n")
SECRET = b"startup test secret, 32 bytes.."


class StartupTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.workdir = tempfile.mkdtemp(prefix="peergate-startup-")
        cls.cert, cls.key = make_certificate(cls.workdir)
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

    def run_gateway(self, args, env):
        """Runs peergate to its end; returns its log lines."""
        done = subprocess.run([BINARY] + args, env=env, capture_output=True,
                              timeout=EXIT_TIMEOUT)
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace")[-2000:])
        return done.stderr.decode(errors="replace").splitlines()

    def assert_nothing_written(self):
        self.assertEqual(self.db.status_writes(), [])
        self.assertEqual(self.db.call_row()[1:], ("NULL", "NULL"))

    def texts(self, lines):
        """The messages of the lines, without the position prefix."""
        return [line.split("): ", 1)[1] if line.startswith("(") else line for line in lines]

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

    def test_argument_count_other_than_one_touches_nothing(self):
        with self.watched_database_socket() as path:
            for args in ([], ["42", "43"]):
                lines = self.run_gateway(args, self.env(PEERGATE_DB_SOCKET=path))
                self.assertEqual(lines, [], args)
        self.assert_nothing_written()

    def test_no_password_names_the_setting_and_touches_no_database(self):
        with self.watched_database_socket() as path:
            lines = self.run_gateway(["42"], self.env(PEERGATE_DB_SOCKET=path,
                                                      PEERGATE_DB_PASSWORD=None))
        self.assertEqual(self.texts(lines),
                         [CALL_42, GATEWAY.kNoDbPassword, GATEWAY.kOpenDbFailed])
        self.assert_nothing_written()

    def test_failures_before_the_loop_exit_0_and_write_nothing(self):
        bad_password = "Wr0ng-secret-value"
        cases = [
            ("missing call row", ["4242"], {}, [GATEWAY.kGetCallInfoError]),
            ("database down",
             ["42"], {"PEERGATE_DB_SOCKET": os.path.join(self.workdir, "absent.sock")},
             [GATEWAY.kConnectFailed + "Can't connect to local server through socket",
              GATEWAY.kOpenDbFailed]),
            ("wrong password", ["42"], {"PEERGATE_DB_PASSWORD": bad_password},
             [GATEWAY.kConnectFailed + "Access denied for user", GATEWAY.kOpenDbFailed]),
            ("unreadable certificate",
             ["42"], {"PEERGATE_TLS_CERT": os.path.join(self.workdir, "absent.pem")},
             WEBSOCKET_INIT_FAILED_LINES[:1]),
            ("unusable setting", ["42"], {"PEERGATE_DB_PORT": "db"},
             ["PEERGATE_DB_PORT must be a TCP port number"]),
            ("origin with a trailing slash", ["42"],
             {"PEERGATE_ALLOWED_ORIGINS": "http://localhost:47080/"},
             ["PEERGATE_ALLOWED_ORIGINS: 'http://localhost:47080/' can never match"]),
            ("empty origin list", ["42"], {"PEERGATE_ALLOWED_ORIGINS": ""},
             ["PEERGATE_ALLOWED_ORIGINS: '' can never match"]),
            ("secret file others can read", ["42"],
             {"PEERGATE_SIGNALLING_SECRET_FILE": self.readable_secret},
             ["PEERGATE_SIGNALLING_SECRET_FILE " + self.readable_secret
              + " can be read or changed by group or others (mode 0644)"]),
        ]
        if not os.path.exists(TEST_SERVER_KEY):
            cases.append(("public test key, not installed", ["42"],
                          {"PEERGATE_TLS_CERT": None, "PEERGATE_TLS_KEY": None},
                          [GATEWAY.kPublicTestKey, WEBSOCKET_INIT_FAILED_LINES[0]]))
        for name, args, changes, expected in cases:
            with self.subTest(name):
                texts = self.texts(self.run_gateway(args, self.env(**changes)))
                ours = [text for text in texts
                        if any(text.startswith(start) for start in expected)]
                self.assertEqual(len(ours), len(expected), texts)
                for text, start in zip(ours, expected):
                    self.assertTrue(text.startswith(start), (text, start))
                self.assertFalse([text for text in texts if bad_password in text])
        self.assert_nothing_written()

    def test_websocket_port_taken(self):
        with socket.socket() as holder:
            holder.bind(("0.0.0.0", self.ws_port))
            holder.listen(1)
            texts = self.texts(self.run_gateway(["42"], self.env()))
        self.assertEqual(texts, [CALL_42, GATEWAY.kOpenDbConnection, GATEWAY.kGetCallInfo,
                                 GATEWAY.kUnauthenticated] + WEBSOCKET_INIT_FAILED_LINES)
        self.assert_nothing_written()

    def test_bad_device_address(self):
        self.db.sql("UPDATE DeviceStatus SET IpAddress = '198.18.0' WHERE DeviceID = %d;"
                    % self.db.device_id)
        texts = self.texts(self.run_gateway(["42"], self.env()))
        self.assertEqual(texts, [CALL_42, GATEWAY.kOpenDbConnection,
                                 GATEWAY.kBadDeviceAddress, GATEWAY.kGetCallInfoError])
        self.assert_nothing_written()

    def test_status_already_idle_writes_ready_once(self):
        self.db.set_status("idle")
        texts = self.texts(self.run_gateway(["42"], self.env()))
        self.assertIn(GATEWAY.kUpdateCallInfoFailed, texts)
        self.assertEqual([status for status, _ in self.db.status_writes()], ["ready"])

    def test_audio_processing_setting_reaches_the_peer_session(self):
        for value, shown in ((None, "off"), ("off", "off"), ("on", "on")):
            with self.subTest(PEERGATE_AUDIO_PROCESSING=value):
                self.db.set_status("idle")
                texts = self.texts(self.run_gateway(
                    ["42"], self.env(PEERGATE_AUDIO_PROCESSING=value)))
                self.assertIn(GATEWAY.kAudioProcessing + shown, texts)

    def test_call_id_is_read_like_strtol(self):
        # "42abc" is call 42; the row is found and 'ready' written, then the
        # status reads "idle" and the process ends.
        self.db.set_status("idle")
        texts = self.texts(self.run_gateway(["42abc"], self.env()))
        self.assertIn(CALL_42, texts)
        self.assertEqual([status for status, _ in self.db.status_writes()], ["ready"])

    def test_waiting_gateway_refreshes_until_status_idle(self):
        started = time.time()
        process = subprocess.Popen([BINARY, "42"], env=self.env(PEERGATE_LOG="none"),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            ready_at = self.db.wait_for_write("ready", 5)
            refreshed_at = self.db.wait_for_write("ready", 8, after=1)
            self.assertGreater(refreshed_at - ready_at, 5.0)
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
                                  self.texts(process.stderr.read().decode().splitlines()))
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
        for args, seconds in ((["42"], 300), (["42", "60"], 60), (["4294967295", "1"], 1)):
            with self.subTest(args):
                before = int(time.time())
                status, out, err = self.run_token_command(
                    args, PEERGATE_SIGNALLING_SECRET_FILE=self.secret_file)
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
